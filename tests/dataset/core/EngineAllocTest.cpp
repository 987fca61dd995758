// Calls through the facade allocate nothing of their own: every C++ allocation of the
// process is counted while a warmed-up cursor is walked and read through the facade.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "tests/AllocCounter.h"

using namespace testing_engine;

TEST(FacadeAllocations, ForwardedCursorCallsAllocateNothingPerRecord) {
  Catalog() = {FeesTable({MakeIndex("BYID", 0)})};
  for (int32_t id = 4; id <= 300; ++id) Catalog()[0].Ids.push_back(id);
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TTestSession>, nullptr, nullptr);
  TBaseDatabase* db = nullptr;
  ASSERT_EQ(engine->OpenDatabase("/data", nullptr, 0, 0, nullptr, 0, nullptr, nullptr, db), 0);
  TBaseTable* cursor = nullptr;
  ASSERT_EQ(engine->OpenTable(db, "FEES", TTableOpenArgs{}, cursor), 0);
  uint8_t record[8];
  auto walk = [&] {
    int seen = 0;
    engine->SetToBegin(cursor);
    while (engine->GetNextRecord(cursor, 0, record, nullptr) == 0) {
      bool blank = false;
      int32_t id = 0;
      engine->GetField(cursor, 1, record, &id, blank);
      ++seen;
    }
    return seen;
  };
  ASSERT_EQ(walk(), 300);  // warms up the cursor's buffers and the error stack
  const long before = AllocationCount();
  ASSERT_EQ(walk(), 300);
  EXPECT_EQ(AllocationCount() - before, 0);
  Catalog().clear();
}
