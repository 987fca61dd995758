// The dataset base allocates nothing per record: every C++ allocation of the process is
// counted while a dataset over an in-memory cursor walks its records both ways through the
// facade, with an event filter active, and reads its fields.
#include <gtest/gtest.h>

#include "DBIDatasetSupport.h"
#include "tests/AllocCounter.h"

using namespace dbi_test;

namespace {

TEST(DBIDatasetAllocations, WalkingFilteredRecordsAllocatesNothingPerRecord) {
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TPlainSession>, nullptr, nullptr);
  auto* ds = NewObject<TTestDataset>(nullptr, engine.get(), [] { return MakeNumberedTable(300, 4.0); });
  ds->SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() % 3 != 0; });
  ds->SetFiltered(true);
  ds->Open();
  TField* id = ds->FieldByName("ID");
  TField* amount = ds->FieldByName("AMOUNT");
  auto walk = [&] {
    double sum = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) sum += static_cast<double>(id->AsInteger()) + amount->AsFloat();
    for (ds->Last(); !ds->Bof(); ds->Prior()) sum -= amount->AsFloat();
    return sum;
  };
  walk();  // warms up the field buffers and the cursor's scratch
  const long before = AllocationCount();
  const double sum = walk();
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_DOUBLE_EQ(sum, 300.0 * 301 / 2 - 3.0 * 100 * 101 / 2);
  FreeObject(ds);
}

}  // namespace
