// Fetching through a cached-update cursor allocates nothing per record: every C++ allocation
// of the process is counted while a warmed-up cache walks its base, looking each record up
// in a change log that holds some of them.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "dataset/core/BseCache.h"
#include "tests/AllocCounter.h"

using namespace testing_core;

TEST(CacheAllocations, CachedWalksAllocateNothingPerRecord) {
  std::vector<Row> rows;
  for (int i = 1; i <= 300; ++i) rows.push_back({i, "Smith", int16_t(i % 10), 0, 0});
  auto table = MakeTable(rows);
  table->OpenCursor();
  TBaseTable* cursor = table.get();
  table->BeginCachedUpdates(cursor);
  std::vector<uint8_t> rec = Buffer();
  cursor->SetToBegin();
  for (int i = 1; i <= 300; ++i) {
    cursor->GetNextRecord(0, rec.data(), nullptr);
    if (i % 7 == 0) cursor->ModifyRecord(rec.data(), false);
    if (i % 11 == 0) cursor->DeleteRecord(rec.data());
  }

  auto walk = [&] {
    int seen = 0;
    TRecProps props;
    cursor->SetToBegin();
    try {
      for (;;) {
        cursor->GetNextRecord(0, rec.data(), &props);
        ++seen;
      }
    } catch (const EQueltEOFError&) {
    }
    return seen;
  };
  const int expected = walk();
  EXPECT_EQ(expected, 300 - 300 / 11);

  const long before = AllocationCount();
  EXPECT_EQ(walk(), expected);
  EXPECT_EQ(AllocationCount() - before, 0);
  cursor->EndCachedUpdates(cursor);
}
