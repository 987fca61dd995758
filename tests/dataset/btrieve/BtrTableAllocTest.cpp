// A Btrieve cursor walks, reads fields, searches, filters and keeps bookmarks without one
// C++ allocation per record or per call once it is open: every allocation of the process
// (the record engine's included) is counted.
#include "tests/AllocCounter.h"

#include "BtrTestSupport.h"
#include "tests/dataset/core/ExprBuilder.h"

using namespace btr_test;
using namespace dict_test;

namespace {

::testing::Environment* const engine =
    ::testing::AddGlobalTestEnvironment(new engine_test::EngineEnvironment);

using BtrAlloc = DictTest;

TEST_F(BtrAlloc, CursorCallsAllocateNothing) {
  auto t = Open("Types");
  auto rec = Record(*t);
  // low and high are zeroed record images holding only PRICE (-5 and 50); they later bound the
  // range on key 4, the PRICE key, and are built before counting starts.
  std::vector<uint8_t> low(rec.size()), high(rec.size());
  const double lowPrice = -5, highPrice = 50, limit = 0;
  t->PutField(fPrice, low.data(), &lowPrice);
  t->PutField(fPrice, high.data(), &highPrice);
  using namespace testing_core;
  // The filter block, keeping records whose AMOUNT is above 0, is built and registered once
  // outside the measured runs, so its own allocations are not counted.
  std::vector<uint8_t> block = testing_core::ExprBuilder::Build(
      Compare(opGT, false, 0, Fld("AMOUNT"), Const(fldFLOAT, &limit, 8)));
  TFilterListItem* filter = nullptr;
  t->AddFilter(0, 0, false, block.data(), nullptr, filter);

  char text[64];
  double number = 0;
  int32_t id = 0;
  uint8_t bookmark[260];
  // One pass covers a full walk on key 2 with field reads and a write, every search mode, a
  // bookmark round trip, then a ranged and filtered walk on key 4; the filter and range are undone
  // at the end so each repetition starts from the same state.
  auto work = [&] {
    t->SwitchToIndex(nullptr, nullptr, 2, false);
    t->SetToBegin();
    try {
      for (;;) {
        t->GetNextRecord(0, rec.data(), nullptr);
        bool blank = false;
        t->GetField(fName, rec.data(), text, blank);
        t->GetField(fPrice, rec.data(), &number, blank);
        t->GetField(fRate, rec.data(), nullptr, blank);
        t->PutField(fAmount, rec.data(), &number);
      }
    } catch (const EQueltEOFError&) {
    }
    for (uint16_t mode : {smEqual, smGreaterEqual, smGreater, smLess, smLessEqual}) {
      t->InitRecord(rec.data());
      t->PutField(fName, rec.data(), "Baker");
      t->PutField(fId, rec.data(), &(id = 3));
      try {
        // Equal searches use the whole key (segment count 0); the other modes give the name
        // segment only (count 1). A miss throws and is swallowed, so failing searches are measured
        // too.
        t->SearchKey(mode, false, rec.data(), rec.data(), 0, mode == smEqual ? 0 : 1);
      } catch (const EQueltEngineError&) {
      }
    }
    t->GetBookmark(bookmark);
    t->SetToBookmark(bookmark);
    t->SwitchToIndex(nullptr, nullptr, 4, true);
    t->SetRange(false, 0, 0, low.data(), true, 0, 0, high.data(), true);
    t->ActivateFilter(filter);
    t->SetToBegin();
    try {
      for (;;) t->GetNextRecord(0, rec.data(), nullptr);
    } catch (const EQueltEOFError&) {
    }
    t->DeactivateFilter(filter);
    t->ResetRange();
  };
  work();  // scratch buffers grow once
  const long before = AllocationCount();
  // Three more identical passes: any allocation made per record or per call would leave a nonzero
  // difference.
  for (int i = 0; i < 3; ++i) work();
  EXPECT_EQ(AllocationCount() - before, 0);
}

}  // namespace
