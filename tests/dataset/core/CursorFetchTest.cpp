// The cursor base's fetch sequence, states, key ranges, relative moves, block reads,
// counting and emptying, driven through the in-memory test cursor.
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"

using namespace testing_core;

namespace {

// Each test gets a new five-row table (ids 10 to 50), opened in SetUp, and a record buffer sized
// by Buffer() that the helpers below reuse.
class CursorFetch : public ::testing::Test {
 protected:
  void SetUp() override { table->OpenCursor(); }

  // The helpers fetch into rec and return the id found there; lock is passed straight through as
  // the lock argument, and any boundary or engine error reaches the test unchanged.
  int32_t Next(int32_t lock = 0) {
    table->GetNextRecord(lock, rec.data(), nullptr);
    return IdOf(rec.data());
  }
  int32_t Prior(int32_t lock = 0) {
    table->GetPriorRecord(lock, rec.data(), nullptr);
    return IdOf(rec.data());
  }
  int32_t Current(int32_t lock = 0) {
    table->GetRecord(lock, rec.data(), nullptr);
    return IdOf(rec.data());
  }
  std::vector<int32_t> ForwardIds() { return WalkIds(*table, true); }
  std::vector<int32_t> BackwardIds() { return WalkIds(*table, false); }

  // Default member initializers run before SetUp, so the cursor exists when SetUp opens it. A test
  // that assigns a new table must open it itself.
  TObjectPtr<TArrayTable> table = MakeTable(FiveRows());
  std::vector<uint8_t> rec = Buffer();
};

// Counts the yields a long-running cursor operation gives the user interface.
class CountingBackend : public ui::ScriptedBackend {
 public:
  // Points at a counter owned elsewhere; that counter must outlive this backend.
  int* yields;
  explicit CountingBackend(int* counter) : yields(counter) {}
  void ProcessMessages() override { ++*yields; }
};

class YieldCounter {
 public:
  // Installs a counting backend for the counter's lifetime and keeps the one it replaced, which
  // the destructor installs again. count is declared first, so its address is valid when the
  // backend is made.
  YieldCounter() : previous_(ui::Install(std::make_unique<CountingBackend>(&count))) {}
  ~YieldCounter() { ui::Install(std::move(previous_)); }
  int count = 0;

 private:
  std::unique_ptr<ui::Backend> previous_;
};

}  // namespace

// A second OpenCursor returns the cursor to its fresh state, from which a backward step yields the
// last record instead of continuing from 10.
TEST_F(CursorFetch, FreshCursorStartsAtEitherEnd) {
  EXPECT_EQ(Next(), 10);
  table->OpenCursor();
  EXPECT_EQ(Prior(), 50);
  EXPECT_EQ(table->State(), csOnRecord);
}

// After the five records, the sixth forward step raises EOF and leaves the cursor on 50.
TEST_F(CursorFetch, EndsRaiseTheirBoundaries) {
  table->SetToEnd();
  EXPECT_THROW(Next(), EQueltEOFError);
  table->SetToBegin();
  EXPECT_THROW(Prior(), EQueltBOFError);
  table->SetToBegin();
  for (int i = 0; i < 5; ++i) Next();
  EXPECT_THROW(Next(), EQueltEOFError);
  EXPECT_EQ(Current(), 50);  // the failed step leaves the cursor on the last record
}

TEST_F(CursorFetch, WalksBothWays) {
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(BackwardIds(), (std::vector<int32_t>{50, 40, 30, 20, 10}));
}

// GetRecord raises a different error for each state: no current record on a fresh or closed
// cursor, EOF at the beginning, and BOF at the end.
TEST_F(CursorFetch, CurrentRecordDependsOnTheState) {
  EXPECT_EQ(CodeOf([&] { Current(); }), DBIERR_NOCURRREC);
  table->SetToBegin();
  EXPECT_THROW(Current(), EQueltEOFError);
  table->SetToEnd();
  EXPECT_THROW(Current(), EQueltBOFError);
  table->CloseCursor();
  EXPECT_EQ(CodeOf([&] { Current(); }), DBIERR_NOCURRREC);
}

// Deleting 20 leaves the cursor between 10 and 30, and GetRecord takes the following record, 30.
// Deleting 50 leaves nothing after it, so GetRecord falls back to the prior record, 40. SetProp
// with kPropBetweenRecords puts the cursor in csBetween directly.
TEST_F(CursorFetch, BetweenRecordsCurrentTakesTheNextOrElseThePrior) {
  Next();
  Next();  // on 20
  table->DeleteRecord(rec.data());
  EXPECT_EQ(table->State(), csBetween);
  EXPECT_EQ(Current(), 30);
  table->SetToEnd();
  Prior();  // on 50
  table->DeleteRecord(rec.data());
  EXPECT_EQ(Current(), 40);
  table->SetProp(TBaseTable::kPropBetweenRecords, 0);
  EXPECT_EQ(table->State(), csBetween);
}

// lockedReads counts the reads made with a lock. Each of the four locked fetches, made from a
// fresh, between, end and between state, raises it by exactly one.
TEST_F(CursorFetch, LockedFetchFromAnyStateReadsTheRecordOnceWithItsLock) {
  // From a fresh cursor, from between records and from before the first record.
  EXPECT_EQ(Next(1), 10);
  EXPECT_EQ(table->lockedReads, 1);
  table->SetProp(TBaseTable::kPropBetweenRecords, 0);
  EXPECT_EQ(Next(1), 20);
  EXPECT_EQ(table->lockedReads, 2);
  table->SetToEnd();
  EXPECT_EQ(Prior(1), 50);
  EXPECT_EQ(table->lockedReads, 3);
  table->SetProp(TBaseTable::kPropBetweenRecords, 0);
  EXPECT_EQ(Current(1), 40);  // between: the next is the end, so the prior
  EXPECT_EQ(table->lockedReads, 4);
  EXPECT_EQ(table->State(), csOnRecord);
}

// The failed locked reread releases its lock once, so releases becomes 1. The unlocked reread
// holds no lock, so releases stays at 1, and both calls pass the error on.
TEST_F(CursorFetch, FailedRereadReleasesALockAndPassesTheError) {
  Next();
  table->rereadFails = true;
  EXPECT_EQ(CodeOf([&] { Current(1); }), DBIERR_NOCURRREC);
  EXPECT_EQ(table->releases, 1);
  EXPECT_EQ(CodeOf([&] { Current(0); }), DBIERR_NOCURRREC);
  EXPECT_EQ(table->releases, 1);
}

// ForceReread arms a resync, so the failing reread lands on the first record, 10, and disarms it.
// The next failing reread has no fallback and raises the error.
TEST_F(CursorFetch, ArmedResyncFallsBackToTheFirstRecordOnce) {
  Next();
  Next();
  table->rereadFails = true;
  table->ForceReread();
  EXPECT_EQ(Current(), 10);
  EXPECT_FALSE(table->ResyncArmed());
  EXPECT_EQ(CodeOf([&] { Current(); }), DBIERR_NOCURRREC);
}

// A count of zero is rejected. Three steps from a fresh cursor visit 10, 20 and 30, with only the
// last one locked. Then -2 goes from 30 back to 10.
TEST_F(CursorFetch, RelativeMoves) {
  EXPECT_EQ(CodeOf([&] { table->GetRelativeRecord(0, 0, rec.data(), nullptr); }),
            DBIERR_INVALIDPARAM);
  table->GetRelativeRecord(3, 1, rec.data(), nullptr);
  EXPECT_EQ(IdOf(rec.data()), 30);
  EXPECT_EQ(table->lockedReads, 1);  // only the last step locks
  table->GetRelativeRecord(-2, 0, rec.data(), nullptr);
  EXPECT_EQ(IdOf(rec.data()), 10);
}

// Start 20 exclusive with end 40 inclusive yields 30 and 40 in both directions. Start inclusive
// with end exclusive yields 20 and 30. ResetRange brings back all five records.
TEST_F(CursorFetch, RangeStartExcludesAnEqualKeyUnlessInclusive) {
  int32_t start = 20, end = 40;
  table->SetRange(true, 0, 0, &start, false, 0, 0, &end, true);
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{30, 40}));
  EXPECT_EQ(BackwardIds(), (std::vector<int32_t>{40, 30}));
  table->SetRange(true, 0, 0, &start, true, 0, 0, &end, false);
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{20, 30}));
  table->ResetRange();
  EXPECT_EQ(ForwardIds().size(), 5u);
}

// The first argument false marks record form: the keys 25 and 45 are taken from whole records, and
// the range 25..45 holds 30 and 40.
TEST_F(CursorFetch, RangeInRecordFormExtractsTheKeys) {
  std::vector<uint8_t> from = MakeRecord({25, "", 0, 0, 0});
  std::vector<uint8_t> to = MakeRecord({45, "", 0, 0, 0});
  table->SetRange(false, 1, 0, from.data(), true, 1, 0, to.data(), true);
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{30, 40}));
}

// A null start leaves KeyGiven false, so the walk begins at the first record and stops after 30.
TEST_F(CursorFetch, RangeEndWithoutStart) {
  int32_t end = 30;
  table->SetRange(true, 0, 0, nullptr, true, 0, 0, &end, true);
  EXPECT_FALSE(table->RangeStart().KeyGiven);
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{10, 20, 30}));
}

// Index 1's key is a 4-byte ID followed by a 2-byte SMALL. A blank trailing SMALL is not counted,
// and a key whose every field is blank gives no start key at all.
TEST_F(CursorFetch, RangeKeyCountsOnlyTheKeyFieldsGiven) {
  table->UseIndex(1);  // ID + SMALL
  uint8_t key[6] = {};
  int32_t id = 30;
  std::memcpy(key, &id, 4);  // SMALL left blank
  table->SetRange(true, 0, 0, key, true, 0, 0, key, true);
  EXPECT_EQ(table->RangeStart().FieldCount, 1);
  uint8_t blankKey[6] = {};
  table->SetRange(true, 0, 0, blankKey, true, 0, 0, nullptr, true);
  EXPECT_FALSE(table->RangeStart().KeyGiven);
}

// The claimed length of 600 exceeds kInlineKeySize. The last inline byte holding 0xAB shows the
// copy filled the inline key, while the unchanged filter, open and share states show it stopped
// there.
TEST_F(CursorFetch, RangeKeyCopyStaysWithinTheInlineKey) {
  // An index that claims a key longer than the inline copy must not spill into the cursor's
  // other state.
  table->CurrentIndex().KeyLength = 600;
  std::vector<uint8_t> key(600, 0xAB);
  table->SetRange(true, 1, 0, key.data(), true, 1, 0, key.data(), true);
  EXPECT_EQ(table->RangeEnd().InlineKey[kInlineKeySize - 1], 0xAB);
  EXPECT_FALSE(table->FiltersActive());
  EXPECT_EQ(table->OpenMode(), 0);
  EXPECT_EQ(table->ShareMode(), 0);
  // In record form the key extracted at its full length is kept to the inline copy too.
  std::vector<uint8_t> record = MakeRecord({20, "", 0, 0, 0});
  // The neighbouring state is checked again after a key extracted from a record. The walk shows
  // that the range on that key still selects only 20.
  table->SetRange(false, 1, 0, record.data(), true, 1, 0, record.data(), true);
  EXPECT_EQ(table->RangeEnd().InlineKey[kInlineKeySize - 1], 0xFF);
  EXPECT_FALSE(table->FiltersActive());
  EXPECT_EQ(table->OpenMode(), 0);
  EXPECT_EQ(table->ShareMode(), 0);
  EXPECT_EQ(ForwardIds(), (std::vector<int32_t>{20}));
}

// Condition 2 (greater or equal) with 25 lands on 30. Condition 1 (greater) with 99 finds nothing
// and stands at EOF, from where Prior gives 50. Condition 0 with 99 raises the not-found error
// instead.
TEST_F(CursorFetch, SetToKeyFindsOrStandsAtTheEnd) {
  int32_t key = 25;
  table->SetToKey(2, true, &key, 0, 0);  // greater or equal
  EXPECT_EQ(Current(), 30);
  EXPECT_EQ(Next(), 40);
  key = 99;
  table->SetToKey(1, true, &key, 0, 0);  // greater: none
  EXPECT_EQ(table->State(), csEOF);
  EXPECT_EQ(Prior(), 50);
  EXPECT_EQ(CodeOf([&] { table->SetToKey(0, true, &key, 0, 0); }), DBIERR_RECNOTFOUND);
}

// A search past the key that finds nothing leaves the cursor after the last record; one that
// fails for another reason (a lock, a closed file) is raised, and the cursor stays where it was.
TEST_F(CursorFetch, SetToKeyAbsorbsOnlyASearchThatFoundNothing) {
  // missCode is the code the table's search reports when it runs past the key. Each case first
  // places the cursor on 30, so a raised error can be seen to leave it there; only 0 and
  // DBIERR_RECNOTFOUND end at EOF.
  struct Case {
    uint16_t missCode;  // 0: the search runs off the end
    uint16_t raised;    // 0: none, the cursor stands at the end
  } cases[] = {{0, 0}, {DBIERR_RECNOTFOUND, 0}, {0x2801, 0x2801}, {0x2401, 0x2401}};
  for (const Case& c : cases) {
    table->missCode = c.missCode;
    for (uint16_t condition : {1, 2}) {
      int32_t key = 30;
      table->SetToKey(2, true, &key, 0, 0);
      key = 99;
      EXPECT_EQ(CodeOf([&] { table->SetToKey(condition, true, &key, 0, 0); }), c.raised)
          << c.missCode << " " << condition;
      EXPECT_EQ(table->State(), c.raised ? csOnRecord : csEOF) << c.missCode;
      if (c.raised) {
        EXPECT_EQ(Current(), 30) << c.missCode;
      }
    }
  }
}

// Records are laid out at a stride of GetRecordBufferSize, not kRecordSize. The first call reads
// 10, 20 and 30. The second reads 40 and 50, raises EOF and sets count to the two records read, so
// 50 is in the second slot.
TEST_F(CursorFetch, BlockReadStopsAtTheEndWithTheCountRead) {
  // Room for eight records, more than the table holds.
  std::vector<uint8_t> block(Buffer().size() * 8);
  const size_t size = table->GetRecordBufferSize();
  uint32_t count = 3;
  table->ReadBlock(count, block.data());
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(IdOf(block.data() + 2 * size), 30);
  count = 5;
  EXPECT_THROW(table->ReadBlock(count, block.data()), EQueltEOFError);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(IdOf(block.data() + size), 50);
  EXPECT_EQ(CodeOf([&] { table->ReadBlock(count, nullptr); }), DBIERR_INVALIDPARAM);
}

// Each record is placed at the buffer-size stride that WriteBlock reads at, and both are inserted,
// so 70 ends the walk.
TEST_F(CursorFetch, BlockWriteInsertsEachRecord) {
  std::vector<uint8_t> block(table->GetRecordBufferSize() * 2);
  auto a = MakeRecord({60, "", 0, 0, 0});
  auto b = MakeRecord({70, "", 0, 0, 0});
  std::memcpy(block.data(), a.data(), kRecordSize);
  std::memcpy(block.data() + table->GetRecordBufferSize(), b.data(), kRecordSize);
  uint32_t count = 2;
  table->WriteBlock(count, block.data());
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ForwardIds().back(), 70);
}

// Counting 40 records with a yield every 16 gives two yields, at 16 and 32. The cursor then
// returns to record 3, so the next step gives 4.
TEST_F(CursorFetch, CountingRestoresTheRecordAndYieldsEvery16) {
  std::vector<Row> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({i, "", 0, 0, 0});
  // Replaces the fixture's table, so this one must be opened here.
  table = MakeTable(rows);
  table->OpenCursor();
  Next();
  Next();
  Next();
  YieldCounter yields;
  uint32_t count = 0;
  table->GetRecordCount(count);
  EXPECT_EQ(count, 40u);
  EXPECT_EQ(yields.count, 2);
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(Next(), 4);
}

// Counting from the beginning or the end leaves the cursor there: 10 comes next after SetToBegin,
// and 50 comes prior after SetToEnd.
TEST_F(CursorFetch, CountingWithoutAPositionLeavesTheCursorWhereItWas) {
  uint32_t count = 0;
  table->SetToBegin();
  table->GetRecordCount(count);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(Next(), 10);
  table->SetToEnd();
  table->GetExactRecordCount(count);
  EXPECT_EQ(Prior(), 50);
}

// Both ends inclusive, so 20, 30 and 40 are counted.
TEST_F(CursorFetch, CountingHonoursTheRange) {
  int32_t start = 20, end = 40;
  table->SetRange(true, 0, 0, &start, true, 0, 0, &end, true);
  uint32_t count = 0;
  table->GetRecordCount(count);
  EXPECT_EQ(count, 3u);
}

TEST_F(CursorFetch, AKeySearchThatFindsNothingEndsCountingAndEmptying) {
  // A driver's search for a range start past every record may say "not found" instead of
  // "end of file"; both mean there is no record to count or delete.
  table->missCode = DBIERR_RECNOTFOUND;
  int32_t start = 60;
  table->SetRange(true, 0, 0, &start, true, 0, 0, nullptr, true);
  // Starts at 9 so that the 0 reported is seen to be written.
  uint32_t count = 9;
  table->GetRecordCount(count);
  EXPECT_EQ(count, 0u);
  // The range holds no record, so nothing is deleted.
  table->EmptyTable();
  EXPECT_EQ(table->rows.size(), 5u);  // all outside the range
}

TEST_F(CursorFetch, EmptyTableDeletesEveryRecord) {
  table->EmptyTable();
  EXPECT_TRUE(table->rows.empty());
  EXPECT_EQ(table->State(), csBOF);
}

// Records are deleted in order until the delete of 30 fails. The lock error is passed on, leaving
// 30, 40 and 50.
TEST_F(CursorFetch, EmptyTablePassesALockOn) {
  table->failDeleteOfId = 30;
  EXPECT_EQ(CodeOf([&] { table->EmptyTable(); }), DBIERR_LOCKED);
  EXPECT_EQ(table->rows.size(), 3u);  // 10 and 20 went before the lock
}

// refills makes the table put records back after a run; EmptyTable runs again until none remain.
TEST_F(CursorFetch, EmptyTableRunsAgainWhileRecordsReappear) {
  table->refills = 2;
  table->EmptyTable();
  EXPECT_TRUE(table->rows.empty());
}

// With more refills than EmptyTable makes runs, records always remain, so it raises
// DBIERR_INVALIDTABLEDELETE with the table's file as context.
TEST_F(CursorFetch, EmptyTableReportsRecordsThatRemain) {
  table->refills = 10;  // more than the runs it makes
  uint16_t code = 0;
  try {
    table->EmptyTable();
  } catch (const EQueltEngineError& e) {
    code = e.ErrorCode();
    EXPECT_EQ(e.Context(), "Table: test.dat");
  }
  EXPECT_EQ(code, DBIERR_INVALIDTABLEDELETE);
}

// An open shared cursor is emptied and comes back open with share mode 0. A closed cursor is
// emptied and ends closed.
TEST_F(CursorFetch, EmptyTableExclusiveReopensASharedCursor) {
  table->EmptyTableExclusive();
  EXPECT_TRUE(table->rows.empty());
  EXPECT_EQ(table->ShareMode(), 0);
  EXPECT_EQ(table->State(), csOpened);

  table->CloseCursor();
  table->rows.push_back(MakeRecord({1, "", 0, 0, 0}));
  table->EmptyTableExclusive();
  EXPECT_TRUE(table->rows.empty());
  EXPECT_EQ(table->State(), csClosed);
}

// A failed delete still restores share mode 0 and the opened state. A cursor opened with share
// mode 1 is not reopened: opens stays at its own single OpenCursor, and the cursor ends closed.
TEST_F(CursorFetch, EmptyTableExclusiveRestoresTheModeWhenItFails) {
  table->failDeleteOfId = 10;
  EXPECT_EQ(CodeOf([&] { table->EmptyTableExclusive(); }), DBIERR_LOCKED);
  EXPECT_EQ(table->ShareMode(), 0);
  EXPECT_EQ(table->State(), csOpened);

  auto exclusive = MakeTable(FiveRows(), false, 1);
  exclusive->OpenCursor();
  exclusive->EmptyTableExclusive();
  EXPECT_EQ(exclusive->opens, 1);  // already exclusive: not reopened, and ends closed
  EXPECT_EQ(exclusive->State(), csClosed);
}

// The other cursor is moved to this cursor's record, 20. A null cursor is rejected.
TEST_F(CursorFetch, SetToCursorTakesTheOtherToThisRecord) {
  auto other = MakeTable(FiveRows());
  other->OpenCursor();
  Next();
  Next();
  table->SetToCursor(other.get());
  std::vector<uint8_t> otherRec = Buffer();
  other->GetRecord(0, otherRec.data(), nullptr);
  EXPECT_EQ(IdOf(otherRec.data()), 20);
  EXPECT_EQ(CodeOf([&] { table->SetToCursor(nullptr); }), DBIERR_INVALIDPARAM);
}
