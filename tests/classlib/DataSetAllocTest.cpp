// Moving through a dataset allocates nothing per record: every C++ allocation of the process
// is counted while an open dataset with a data link and a calculated field walks its records
// both ways and reads its fields.
#include <gtest/gtest.h>

#include "classlib/Db.h"
#include "classlib/DbLinks.h"
#include "tests/AllocCounter.h"
#include "tests/classlib/ListDataSet.h"

namespace {

class TCountingLink : public TDataLink {
 public:
  int changes = 0;

 protected:
  void RecordChanged(TField*) override { ++changes; }
};

TEST(DataSetAllocations, WalkingAndReadingFieldsAllocateNothingPerRecord) {
  TComponent owner(nullptr);
  testing_db::TListDataSet ds(&owner, {{"ID", ftInteger}, {"NAME", ftString, 20}, {"PRICE", ftFloat}});
  for (int i = 1; i <= 300; ++i)
    ds.AddRow({Variant::FromInteger(i), Variant::FromString("Name"), Variant::FromDouble(i / 4.0)});
  auto* total = new TFloatField(&owner);
  total->SetFieldName("TOTAL");
  total->SetFieldKind(fkCalculated);
  total->SetDataSet(&ds);
  TDataSource source(&owner);
  source.SetDataSet(&ds);
  TCountingLink link;
  link.SetDataSource(&source);
  ds.OnCalcFields = [](TDataSet& d) { d.FieldByName("TOTAL")->SetAsFloat(1.5); };
  ds.Open();  // persistent TOTAL alone: the other columns are not fields
  ds.Close();
  for (const char* name : {"ID", "PRICE"}) {
    TField* field = name[0] == 'I' ? static_cast<TField*>(new TIntegerField(&owner))
                                   : static_cast<TField*>(new TFloatField(&owner));
    field->SetFieldName(name);
    field->SetDataSet(&ds);
  }
  ds.Open();
  TField* id = ds.FieldByName("ID");
  TField* price = ds.FieldByName("PRICE");

  auto walk = [&] {
    double sum = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) sum += static_cast<double>(id->AsInteger()) + price->AsFloat() + total->AsFloat();
    for (ds.Last(); !ds.Bof(); ds.Prior()) sum -= price->AsFloat();
    return sum;
  };
  walk();  // warms up every field's value buffer
  const long before = AllocationCount();
  const double sum = walk();
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_DOUBLE_EQ(sum, 300.0 * 301 / 2 + 300 * 1.5);
  EXPECT_GT(link.changes, 600);
}

}  // namespace
