// Fetching through filters allocates nothing per record: every C++ allocation of the
// process is counted while a warmed-up cursor walks its records through an expression
// filter, reads fields and counts.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "ExprBuilder.h"
#include "tests/AllocCounter.h"

using namespace testing_core;

TEST(CursorAllocations, FilteredWalksAllocateNothingPerRecord) {
  std::vector<Row> rows;
  for (int i = 1; i <= 500; ++i) rows.push_back({i, i % 3 ? "Smith" : "Jones", int16_t(i % 10), 0, 0});
  auto table = MakeTable(rows);
  table->OpenCursor();
  // ID > 100 and (NAME = "smith" without case, or SMALL = "00007" as text) and FLAG is blank
  std::vector<uint8_t> block = ExprBuilder::Build(Binary(
      opAnd, Compare(opGT, false, 0, Fld("ID"), I32(100)),
      Binary(opAnd,
             Binary(opOr, Compare(opEQ, true, 0, Fld("NAME"), Str("smith")),
                    Compare(opEQ, false, 0, Fld("SMALL"), Str("00007"))),
             Unary(opIsBlank, Fld("FLAG")))));
  TFilterListItem* filter = nullptr;
  table->AddFilter(0, 0, false, block.data(), nullptr, filter);
  table->ActivateFilter(filter);
  std::vector<uint8_t> rec = Buffer();

  auto walk = [&] {
    int seen = 0;
    table->SetToBegin();
    try {
      for (;;) {
        table->GetNextRecord(0, rec.data(), nullptr);
        bool blank = false;
        table->GetField(2, rec.data(), nullptr, blank);
        ++seen;
      }
    } catch (const EQueltEOFError&) {
    }
    return seen;
  };
  const int expected = walk();  // warms the scratch buffers
  ASSERT_GT(expected, 100);
  uint32_t count = 0;
  table->GetRecordCount(count);

  const long before = AllocationCount();
  EXPECT_EQ(walk(), expected);
  table->GetRecordCount(count);
  EXPECT_EQ(count, static_cast<uint32_t>(expected));
  EXPECT_EQ(AllocationCount() - before, 0);
}
