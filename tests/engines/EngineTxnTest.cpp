// Clients, record and file locks, and transactions: two clients of one process
// (BTRCALLID), two processes (fork), abort over several files, and a process killed in
// the middle of a transaction.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <random>

#include "engines/btrieve/BtrLayout.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

constexpr uint16_t kLockSingle = btrieve::bias::kSingleNoWait;
constexpr uint16_t kLockMultiple = btrieve::bias::kMultipleNoWait;

// A file of 8-byte records keyed (modifiable) on their first four bytes, holding `records`,
// made and closed again by `s`.
void MakeFile(Station& s, const std::string& file, const std::vector<std::string>& records) {
  Pos p;
  ASSERT_EQ(s.Create(file, CreateRecord(8, {{{1, 4, kKeyModifiable}}})), 0);
  ASSERT_EQ(s.Open(p, file), 0);
  for (const std::string& rec : records) ASSERT_EQ(s.Insert(p, rec), 0);
  ASSERT_EQ(s.Close(p), 0);
}

class TwoClients : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("shared.dat");
    ASSERT_EQ(a_.Create(file_, CreateRecord(8, {{{1, 4, kKeyModifiable}}})), 0);
    ASSERT_EQ(a_.Open(pa_, file_), 0);
    ASSERT_EQ(b_.Open(pb_, file_), 0);
    for (const char* r : {"aaaa0000", "bbbb0000", "cccc0000"}) ASSERT_EQ(a_.Insert(pa_, r), 0);
  }
  int16_t Read(Station& s, Pos& p, const std::string& name, uint16_t bias = 0) {
    std::string rec, key = name;
    return s.Get(static_cast<uint16_t>(5 + bias), p, rec, key, 0);
  }
  int16_t Rewrite(Station& s, Pos& p, const std::string& rec) {
    std::string data = rec, key;
    return s.Call(ops::kUpdate, p, data, key, 0);
  }
  std::string file_;
  Station a_{1}, b_{2};
  Pos pa_, pb_;
};

TEST_F(TwoClients, SingleRecordLockBlocksOthersAndMovesWithTheNextLockedRead) {
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockSingle), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockMultiple), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "aaaa"), 0);  // reading without a lock is allowed
  EXPECT_EQ(Rewrite(b_, pb_, "aaaa1111"), kRecordLocked);
  EXPECT_EQ(b_.Simple(ops::kDelete, pb_), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), 0);
  // a's next single lock releases "aaaa"; "bbbb" is b's now.
  EXPECT_EQ(Read(a_, pa_, "bbbb", kLockSingle), kRecordLocked);
  ASSERT_EQ(Read(a_, pa_, "cccc", kLockSingle), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
  // Update by the holder works and releases its single lock.
  EXPECT_EQ(Rewrite(a_, pa_, "cccc1111"), 0);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), 0);
}

TEST_F(TwoClients, AWalkSeesItsOwnChangesAtOnceAndOthersAfterAMoment) {
  std::string rec, key;
  ASSERT_EQ(a_.Get(ops::kGetFirst, pa_, rec, key, 0), 0);
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);
  EXPECT_EQ(rec, "bbbb0000");
  Pos other;
  ASSERT_EQ(a_.Open(other, file_), 0);
  ASSERT_EQ(a_.Insert(other, "bbbc0000"), 0);  // the same client, through another open
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);
  EXPECT_EQ(rec, "bbbc0000");
  ASSERT_EQ(b_.Insert(pb_, "bbbd0000"), 0);  // another client
  usleep(120 * 1000);
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);
  EXPECT_EQ(rec, "bbbd0000");
  // Two opens walking the same file in turn keep their own places.
  std::string r2, k2;
  ASSERT_EQ(a_.Get(ops::kGetFirst, other, r2, k2, 0), 0);
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);
  ASSERT_EQ(a_.Get(ops::kGetNext, other, r2, k2, 0), 0);
  EXPECT_EQ(rec, "cccc0000");
  EXPECT_EQ(r2, "bbbb0000");
}

// A locked read hands out the record as it stands once the lock is held: a walk that
// continues a scan begun before another client's change must not lock the old image,
// or the holder's update would write over that change.
TEST_F(TwoClients, ALockedReadReturnsTheRecordAsItStandsUnderTheLock) {
  std::string rec, key;
  ASSERT_EQ(a_.Get(ops::kGetFirst, pa_, rec, key, 0), 0);
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);  // the walk's scan now runs
  ASSERT_EQ(Read(b_, pb_, "cccc", kLockSingle), 0);
  ASSERT_EQ(Rewrite(b_, pb_, "cccc1111"), 0);  // releases b's lock
  ASSERT_EQ(a_.Get(ops::kGetNext + kLockSingle, pa_, rec, key, 0), 0);
  EXPECT_EQ(rec, "cccc1111");
  ASSERT_EQ(a_.Simple(ops::kUnlock, pa_), 0);
  ASSERT_EQ(a_.Get(ops::kGetFirst, pa_, rec, key, 0), 0);
  ASSERT_EQ(a_.Get(ops::kGetNext, pa_, rec, key, 0), 0);
  ASSERT_EQ(b_.Get(ops::kGetLast, pb_, rec, key, 0), 0);
  ASSERT_EQ(b_.Simple(ops::kDelete, pb_), 0);  // "cccc" goes
  EXPECT_EQ(a_.Get(ops::kGetNext + kLockSingle, pa_, rec, key, 0), kEndOfFile);
}

TEST_F(TwoClients, AWaitingLockGetsTheRecordOnceItsHolderLetsGo) {
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockSingle), 0);
  std::thread holder([&] {
    usleep(150 * 1000);
    a_.Simple(ops::kUnlock, pa_, 0);  // the single lock
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(b_, pb_, "aaaa", 100), 0);  // single lock, waiting
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  holder.join();
  EXPECT_EQ(Read(a_, pa_, "aaaa", 300), kRecordLocked);  // waits, then gives up
}

TEST_F(TwoClients, MultipleLocksAccumulateUntilUnlocked) {
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockMultiple), 0);
  const uint32_t aaaa = a_.Position(pa_);
  ASSERT_EQ(Read(a_, pa_, "bbbb", kLockMultiple), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), kRecordLocked);
  // Unlock one record by its position (key number -1), then all of them (-2).
  std::string posData(4, '\0'), key;
  std::memcpy(posData.data(), &aaaa, 4);
  ASSERT_EQ(a_.Call(ops::kUnlock, pa_, posData, key, -1), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), kRecordLocked);
  ASSERT_EQ(a_.Simple(ops::kUnlock, pa_, -2), 0);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), 0);
}

// Each key number of Unlock releases its own kind of lock and leaves the other kind.
TEST_F(TwoClients, UnlockKeyNumberSelectsTheKindOfLock) {
  Pos pa2;
  ASSERT_EQ(a_.Open(pa2, file_), 0);
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockSingle), 0);
  const uint32_t aaaa = a_.Position(pa_);
  ASSERT_EQ(Read(a_, pa2, "bbbb", kLockMultiple), 0);
  const uint32_t bbbb = a_.Position(pa2);
  ASSERT_EQ(Read(a_, pa2, "cccc", kLockMultiple), 0);
  std::string key;
  auto unlock = [&](Pos& p, int8_t keyNumber, uint32_t pos) {
    std::string data(4, '\0');
    std::memcpy(data.data(), &pos, 4);
    return a_.Call(ops::kUnlock, p, data, key, keyNumber);
  };
  // -1 on the single lock's cursor and position: a multiple lock is asked for, so the
  // single lock stays.
  ASSERT_EQ(unlock(pa_, -1, aaaa), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), kRecordLocked);
  // -1 releases the multiple lock on that position only.
  ASSERT_EQ(unlock(pa2, -1, bbbb), 0);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), 0);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), kRecordLocked);
  // A key number of 0 releases the single lock whatever the data buffer holds, and no
  // multiple lock.
  ASSERT_EQ(unlock(pa2, 0, 0), 0);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), kRecordLocked);
  ASSERT_EQ(unlock(pa_, 0, 0), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
  // -1 needs the position: a data buffer shorter than 4 bytes is refused.
  uint16_t length = 2;
  uint8_t shortBuf[4] = {};
  EXPECT_EQ(a_.Call(ops::kUnlock, pa2, shortBuf, length, key.data(), 0, -1), kDataBufferTooShort);
  ASSERT_EQ(a_.Simple(ops::kUnlock, pa2, -2), 0);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), 0);
}

TEST_F(TwoClients, ClosingAFileReleasesItsLocks) {
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockMultiple), 0);
  ASSERT_EQ(a_.Close(pa_), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
}

TEST_F(TwoClients, UncommittedChangesStayInvisibleAndLocked) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  EXPECT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), kTransactionActive);
  ASSERT_EQ(a_.Insert(pa_, "dddd0000"), 0);
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  ASSERT_EQ(Rewrite(a_, pa_, "aaaa2222"), 0);
  EXPECT_EQ(Read(a_, pa_, "dddd"), 0);  // the client sees its own changes
  EXPECT_EQ(Read(b_, pb_, "dddd"), kKeyNotFound);
  std::string rec, key = "aaaa";
  ASSERT_EQ(b_.Get(ops::kGetEqual, pb_, rec, key, 0), 0);
  EXPECT_EQ(rec, "aaaa0000");
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), kRecordLocked);  // changed inside a transaction
  EXPECT_EQ(b_.Insert(pb_, "eeee0000"), kFileLocked);            // the file is being written
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(a_.Simple(ops::kEndTransaction, none), kNoTransaction);
  EXPECT_EQ(a_.Simple(ops::kAbortTransaction, none), kNoTransaction);
  EXPECT_EQ(Read(b_, pb_, "dddd"), 0);
  ASSERT_EQ(b_.Get(ops::kGetEqual, pb_, rec, key, 0), 0);
  EXPECT_EQ(rec, "aaaa2222");
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
  EXPECT_EQ(b_.Insert(pb_, "eeee0000"), 0);
}

TEST_F(TwoClients, ResetEndsOneClientOnly) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  ASSERT_EQ(a_.Insert(pa_, "dddd0000"), 0);
  ASSERT_EQ(Read(a_, pa_, "aaaa", kLockMultiple), 0);
  ASSERT_EQ(a_.Simple(ops::kReset, none), 0);
  EXPECT_EQ(a_.Simple(ops::kStat, pa_), kFileNotOpen);      // a's files are closed
  EXPECT_EQ(a_.Simple(ops::kEndTransaction, none), kNoTransaction);   // and its transaction is gone
  EXPECT_EQ(Read(b_, pb_, "dddd"), kKeyNotFound);   // without a trace
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);  // its locks went too
  EXPECT_EQ(b_.RecordCount(pb_), 3u);
}

TEST_F(TwoClients, ExclusiveTransactionLocksEveryFileItUses) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction, none), 0);
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), kFileLocked);
  EXPECT_EQ(b_.Insert(pb_, "eeee0000"), kFileLocked);
  EXPECT_EQ(Read(b_, pb_, "bbbb"), 0);
  ASSERT_EQ(a_.Simple(ops::kAbortTransaction, none), 0);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), 0);
  // A file with another client's record lock cannot be taken by an exclusive transaction.
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction, none), 0);
  EXPECT_EQ(Read(a_, pa_, "aaaa"), kFileLocked);
  ASSERT_EQ(a_.Simple(ops::kAbortTransaction, none), 0);
}

// Closing its last open of a file does not let an exclusive transaction's hold on it go
// before the transaction ends: no other client's change lands in it meanwhile, and opened
// again inside the transaction the file is still the transaction's.
TEST_F(TwoClients, AFileClosedInsideAnExclusiveTransactionStaysHeldUntilItEnds) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction, none), 0);
  ASSERT_EQ(Read(a_, pa_, "bbbb"), 0);
  ASSERT_EQ(a_.Close(pa_), 0);
  ASSERT_EQ(Read(b_, pb_, "bbbb"), 0);
  EXPECT_EQ(Rewrite(b_, pb_, "bbbb1111"), kFileLocked);
  EXPECT_EQ(b_.Insert(pb_, "eeee0000"), kFileLocked);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), kFileLocked);
  ASSERT_EQ(a_.Open(pa_, file_), 0);
  std::string rec, key = "bbbb";
  ASSERT_EQ(a_.Get(ops::kGetEqual, pa_, rec, key, 0), 0);
  EXPECT_EQ(rec, "bbbb0000");
  ASSERT_EQ(Rewrite(a_, pa_, "bbbb2222"), 0);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  ASSERT_EQ(Read(b_, pb_, "bbbb"), 0);
  EXPECT_EQ(Rewrite(b_, pb_, "bbbb1111"), 0);
}

// An exclusive transaction reads a file as it stands once it holds it: a walk whose scan
// began before the transaction goes on from the file as it is now, so another client's
// change committed in between is read, and the transaction's update of that record
// goes through.
TEST_F(TwoClients, AnExclusiveTransactionReadsTheFileAsItStandsWhenItTakesIt) {
  struct Case {
    const char* name;
    uint16_t first, next;
    int8_t key;
  };
  const Case cases[] = {{"along a key", ops::kGetFirst, ops::kGetNext, 0},
                        {"in physical order", ops::kStepFirst, ops::kStepNext, -1}};
  Pos none;
  std::string rec, key;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Read(b_, pb_, "cccc"), 0);
    ASSERT_EQ(Rewrite(b_, pb_, "cccc0000"), 0);
    ASSERT_EQ(a_.Get(c.first, pa_, rec, key, c.key), 0);
    ASSERT_EQ(a_.Get(c.next, pa_, rec, key, c.key), 0);  // the walk's scan now runs
    ASSERT_EQ(rec, "bbbb0000");
    ASSERT_EQ(Read(b_, pb_, "cccc"), 0);
    ASSERT_EQ(Rewrite(b_, pb_, "cccc1111"), 0);
    ASSERT_EQ(a_.Simple(ops::kBeginTransaction, none), 0);
    ASSERT_EQ(a_.Get(c.next, pa_, rec, key, c.key), 0);
    EXPECT_EQ(rec, "cccc1111");
    EXPECT_EQ(Rewrite(a_, pa_, "cccc2222"), 0);
    ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
    key = "cccc";
    ASSERT_EQ(b_.Get(ops::kGetEqual, pb_, rec, key, 0), 0);
    EXPECT_EQ(rec, "cccc2222");
  }
}

// A file of two records, "aaaa0000" and "bbbb0000", that a child process's exclusive
// transaction takes.
class ExclusiveInAChild : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("excl.dat");
    ASSERT_NO_FATAL_FAILURE(MakeFile(process_, file_, {"aaaa0000", "bbbb0000"}));
    WBTRVSTOP();  // the child starts from a process without open files
  }
  // In the child: opens the file through `s` on `p`, begins an exclusive transaction and
  // reads "aaaa" into `rec`, which takes the file; the first status that is not 0, or 0.
  int16_t Join(Station& s, Pos& p, std::string& rec) const {
    Pos none;
    std::string key = "aaaa";
    int16_t st = s.Open(p, file_);
    if (st == 0) st = s.Simple(ops::kBeginTransaction, none);
    if (st == 0) st = s.Get(ops::kGetEqual, p, rec, key, 0);
    return st;
  }
  std::string file_;
};

// An exclusive transaction that takes a file while another process is locking a record in
// it: one of the two is refused. Here the other process's locked read comes while the
// transaction holds the file's byte and has not yet looked for record locks: the read is
// refused (85), and the transaction, finding no lock left, has the file.
TEST_F(ExclusiveInAChild, AndALockedReadMeetingNeverBothHoldTheFile) {
  Child other;
  other.Start(
      [&](int up, int down) {
        Station s;
        Pos p, none;
        std::string rec;
        Say(up, "join " + std::to_string(Join(s, p, rec)));
        Await(down);
        s.Simple(ops::kEndTransaction, none);
      },
      "exclusive-join");
  ASSERT_TRUE(other.Held()) << "the transaction is taking the file";
  Station s;
  Pos p;
  ASSERT_EQ(s.Open(p, file_), 0);
  std::string rec, key = "bbbb";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kFileLocked);
  other.Resume();
  EXPECT_EQ(other.Line(), "join 0");
  key = "bbbb";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kFileLocked);
  other.Tell();
  other.Wait();
  key = "bbbb";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), 0);
}

// An exclusive transaction letting go of a file it changed, held once its write bytes
// went and before the file's byte goes: its changes are in, so another process's write
// goes through, while the file still reads as held to a join (85); once the byte goes,
// the join takes the file.
TEST_F(ExclusiveInAChild, LettingGoOfTheFileLetsWritesInBeforeJoins) {
  Child excl;
  excl.Start(
      [&](int up, int) {
        Station s;
        Pos p, none;
        std::string rec, upd = "aaaa1111", nokey;
        int16_t st = Join(s, p, rec);
        if (st == 0) st = s.Call(ops::kUpdate, p, upd, nokey, 0);
        if (st == 0) st = s.Simple(ops::kEndTransaction, none);
        Say(up, "end " + std::to_string(st));
      },
      "exclusive-leave");
  ASSERT_TRUE(excl.Held()) << "the transaction is letting go of the file";
  Station writer(1), joiner(2);
  Pos pw, pj, none;
  ASSERT_EQ(writer.Open(pw, file_), 0);
  ASSERT_EQ(joiner.Open(pj, file_), 0);
  EXPECT_EQ(writer.Insert(pw, "cccc0000"), 0);
  std::string rec, key = "aaaa";
  ASSERT_EQ(joiner.Simple(ops::kBeginTransaction, none), 0);
  EXPECT_EQ(joiner.Get(ops::kGetEqual, pj, rec, key, 0), kFileLocked);
  ASSERT_EQ(joiner.Simple(ops::kAbortTransaction, none), 0);
  excl.Resume();
  EXPECT_EQ(excl.Line(), "end 0");
  EXPECT_EQ(excl.Wait(), 0);
  ASSERT_EQ(joiner.Simple(ops::kBeginTransaction, none), 0);
  key = "aaaa";
  ASSERT_EQ(joiner.Get(ops::kGetEqual, pj, rec, key, 0), 0);
  EXPECT_EQ(rec, "aaaa1111");
  EXPECT_EQ(writer.Insert(pw, "dddd0000"), kFileLocked);
  ASSERT_EQ(joiner.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(joiner.RecordCount(pj), 3u);
}

// A concurrent transaction that changed a file keeps an exclusive transaction off it until
// it ends, inserts included (they lock no record): the join answers 85 at once, since such
// a transaction may run for long. Once the exclusive transaction holds the file, no other
// client's change lands in it, in a transaction or not.
TEST_F(TwoClients, AnOpenTransactionThatChangedTheFileKeepsAnExclusiveTransactionOff) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  ASSERT_EQ(a_.Insert(pa_, "dddd0000"), 0);
  ASSERT_EQ(b_.Simple(ops::kBeginTransaction, none), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Read(b_, pb_, "aaaa"), kFileLocked);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000)) << "refused at once";
  EXPECT_EQ(a_.Insert(pa_, "eeee0000"), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa"), kFileLocked);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa"), 0);
  EXPECT_EQ(Read(b_, pb_, "eeee"), 0);
  // b holds the file now.
  EXPECT_EQ(a_.Insert(pa_, "ffff0000"), kFileLocked);
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  EXPECT_EQ(Rewrite(a_, pa_, "aaaa1111"), kFileLocked);
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  EXPECT_EQ(a_.Insert(pa_, "ffff0000"), kFileLocked);
  EXPECT_EQ(a_.Simple(ops::kDelete, pa_), kFileLocked);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  ASSERT_EQ(b_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(b_.RecordCount(pb_), 5u);
  EXPECT_EQ(a_.Insert(pa_, "ffff0000"), 0);
}

// Another process's single write of the file, held once it took its byte (before its
// write transaction begins) or once it changed the record (before it commits), while an
// exclusive transaction makes its first read of the file.
class ExclusiveMeetsAWrite : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    x_ = Path("x.dat");
    y_ = Path("y.dat");
    ASSERT_NO_FATAL_FAILURE(MakeFile(process_, x_, {"aaaa0000", "bbbb0000"}));
    ASSERT_NO_FATAL_FAILURE(MakeFile(process_, y_, {"aaaa0000", "bbbb0000"}));
    WBTRVSTOP();  // children start from a process without open files
  }
  // Writes "aaaa1111" and, once told, "aaaa2222" over "aaaa" of `file`, outside any
  // transaction; says each status.
  void StartWriter(Child& writer, const std::string& file, const std::string& pause) {
    writer.Start(
        [file](int up, int down) {
          Station s;
          Pos p;
          std::string rec, key = "aaaa";
          int16_t st = s.Open(p, file);
          if (st == 0) st = s.Get(ops::kGetEqual, p, rec, key, 0);
          for (const char* next : {"aaaa1111", "aaaa2222"}) {
            std::string upd = next, none;
            Say(up, "update " + std::to_string(st ? st : s.Call(ops::kUpdate, p, upd, none, 0)));
            Await(down);
          }
        },
        pause);
  }
  // "aaaa" as a read through `p` finds it: the status, and the record when there is one.
  static std::string ReadA(Station& s, Pos& p) {
    std::string rec, key = "aaaa";
    const int16_t st = s.Get(ops::kGetEqual, p, rec, key, 0);
    return std::to_string(st) + (st == 0 ? " " + rec : "");
  }
  std::string x_, y_;
};

class ExclusiveWaitsForAWrite : public ExclusiveMeetsAWrite, public ::testing::WithParamInterface<const char*> {};

// The write is waited for: the transaction's first read comes once it committed, and from
// then on the write's next change is refused (85) and every read of the transaction
// finds the record as it was at the first.
TEST_P(ExclusiveWaitsForAWrite, AndThenHoldsTheFile) {
  Child writer, excl;
  StartWriter(writer, x_, GetParam());
  ASSERT_TRUE(writer.Held()) << "the write is under way";
  excl.Start(
      [&](int up, int) {
        Station s;
        Pos p, none;
        if (s.Open(p, x_) || s.Simple(ops::kBeginTransaction, none)) _exit(2);
        for (int i = 0; i < 3; ++i) {
          Say(up, "read " + ReadA(s, p));
          if (i == 1) ::raise(SIGSTOP);  // holding the file while the writer tries again
        }
        Say(up, "end " + std::to_string(s.Simple(ops::kEndTransaction, none)));
      },
      "commit-wait");
  ASSERT_TRUE(excl.Held()) << "the transaction's first read waits for the write";
  writer.Resume();
  EXPECT_EQ(writer.Line(), "update 0");
  ASSERT_TRUE(excl.GoOn()) << "the transaction read twice and holds the file";
  EXPECT_EQ(excl.Line(), "read 0 aaaa1111");
  EXPECT_EQ(excl.Line(), "read 0 aaaa1111");
  writer.Tell();
  EXPECT_EQ(writer.Line(), "update 85");
  excl.Resume();
  EXPECT_EQ(excl.Line(), "read 0 aaaa1111");
  EXPECT_EQ(excl.Line(), "end 0");
  writer.Tell();
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(excl.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(HeldAt, ExclusiveWaitsForAWrite, ::testing::Values("write-begin", "write-made"),
                         [](const auto& info) { return std::string(info.param) == "write-begin" ? "Begin" : "Change"; });

class ExclusiveOutwaitedByAWrite : public ExclusiveMeetsAWrite, public ::testing::WithParamInterface<uint16_t> {};

// A write that does not end within the engine's lock wait: the transaction's first use of
// the file (a read, or Get Position, which is asked again like any call) answers 85 and
// leaves the file free, so the write and the writer's next one land; the transaction
// then takes the file at its next read.
TEST_P(ExclusiveOutwaitedByAWrite, TheFirstUseAnswers85AndHoldsNothing) {
  const uint16_t firstUse = GetParam();
  Child writer, excl;
  StartWriter(writer, x_, "write-made");
  ASSERT_TRUE(writer.Held()) << "the write is under way";
  excl.Start([&](int up, int down) {
    Station s;
    Pos p, none;
    if (s.Open(p, x_) || ReadA(s, p) != "0 aaaa0000" || s.Simple(ops::kBeginTransaction, none)) _exit(2);
    std::string data(64, '\0'), key = "aaaa";
    Say(up, "first " + std::to_string(s.Call(firstUse, p, data, key, 0)));
    Await(down);
    Say(up, "read " + ReadA(s, p));
    Say(up, "end " + std::to_string(s.Simple(ops::kEndTransaction, none)));
  });
  EXPECT_EQ(excl.Line(), "first 85");
  writer.Resume();
  EXPECT_EQ(writer.Line(), "update 0");
  writer.Tell();
  EXPECT_EQ(writer.Line(), "update 0");
  excl.Tell();
  EXPECT_EQ(excl.Line(), "read 0 aaaa2222");
  EXPECT_EQ(excl.Line(), "end 0");
  writer.Tell();
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(excl.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstUse, ExclusiveOutwaitedByAWrite, ::testing::Values(ops::kGetEqual, ops::kGetPosition),
                         [](const auto& info) { return info.param == ops::kGetEqual ? "Read" : "GetPosition"; });

// An exclusive transaction that already holds a file does not wait for a write of the next
// one: it would keep the first from everyone meanwhile. Its read answers 85 at once and it
// keeps the file it holds.
TEST_F(ExclusiveMeetsAWrite, ATransactionHoldingAnotherFileIsRefusedAtOnce) {
  Child writer;
  StartWriter(writer, y_, "write-made");
  ASSERT_TRUE(writer.Held()) << "the write of y is under way";
  Station s(1), other(2);
  Pos px, py, ox, none;
  ASSERT_EQ(s.Open(px, x_), 0);
  ASSERT_EQ(s.Open(py, y_), 0);
  ASSERT_EQ(other.Open(ox, x_), 0);
  ASSERT_EQ(s.Simple(ops::kBeginTransaction, none), 0);
  EXPECT_EQ(ReadA(s, px), "0 aaaa0000");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadA(s, py), "85");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000)) << "refused at once";
  EXPECT_EQ(other.Insert(ox, "cccc0000"), kFileLocked);  // x is still held
  writer.Resume();
  EXPECT_EQ(writer.Line(), "update 0");
  EXPECT_EQ(ReadA(s, py), "0 aaaa1111");
  writer.Tell();
  EXPECT_EQ(writer.Line(), "update 85");  // now y is held too
  ASSERT_EQ(s.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(other.Insert(ox, "cccc0000"), 0);
  writer.Tell();
  EXPECT_EQ(writer.Wait(), 0);
}

// A concurrent transaction that changed too many records to lock them one by one holds
// them all: another client's locked read gets 84, its plain read goes on.
TEST_F(TwoClients, ATransactionThatChangedManyRecordsRefusesLockedReads) {
  auto name = [](int i) {
    char rec[9];
    std::snprintf(rec, sizeof rec, "x%03d", i);
    return std::string(rec, 4);
  };
  for (int i = 0; i < 300; ++i) ASSERT_EQ(a_.Insert(pa_, name(i) + "0000"), 0);
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(Read(a_, pa_, name(i)), 0);
    ASSERT_EQ(Rewrite(a_, pa_, name(i) + "1111"), 0);
    if (i == 0) {
      EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), 0);  // few changes: only those are held
      EXPECT_EQ(Read(b_, pb_, name(0), kLockSingle), kRecordLocked);
    }
  }
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "cccc"), 0);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Read(b_, pb_, "cccc", kLockSingle), 0);
}

// A transaction that changed more records than it locks one by one looks for other
// clients' record locks once, and changes the rest without asking: a record another
// process locked before, or was locking as the transaction took the file, stays refused
// (84), and the other process's read that was locking it is refused in turn.
struct BusyWriterCase {
  const char* name;
  const char* pause;     // where the other process is held while the transaction runs
  int16_t otherRead;     // what its locked read answers
};

class BusyWriterMeetsALock : public EngineTest, public ::testing::WithParamInterface<BusyWriterCase> {};

TEST_P(BusyWriterMeetsALock, TheLockedRecordStaysRefused) {
  const BusyWriterCase& c = GetParam();
  const std::string file = Path("busy.dat");
  auto name = [](int i) {
    char rec[9];
    std::snprintf(rec, sizeof rec, "x%03d", i);
    return std::string(rec, 4);
  };
  std::vector<std::string> initial;
  for (int i = 0; i < 300; ++i) initial.push_back(name(i) + "0000");
  initial.push_back("lock0000");
  ASSERT_NO_FATAL_FAILURE(MakeFile(process_, file, initial));
  WBTRVSTOP();  // the child starts from a process without open files
  Child other;
  other.Start(
      [&](int up, int down) {
        Station s;
        Pos p;
        std::string rec, key = "lock";
        int16_t st = s.Open(p, file);
        if (st == 0) st = s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0);
        Say(up, "read " + std::to_string(st));
        Await(down);
      },
      c.pause);
  if (*c.pause) ASSERT_TRUE(other.Held()) << "the read holds the record's byte";
  else ASSERT_EQ(other.Line(), "read 0");
  Station s;
  Pos p, none;
  ASSERT_EQ(s.Open(p, file), 0);
  ASSERT_EQ(s.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  auto change = [&](const std::string& key, const std::string& rec) {
    std::string got, k = key;
    int16_t st = s.Get(ops::kGetEqual, p, got, k, 0);
    std::string data = rec, none2;
    return st ? st : s.Call(ops::kUpdate, p, data, none2, 0);
  };
  for (int i = 0; i < 300; ++i) ASSERT_EQ(change(name(i), name(i) + "1111"), 0) << i;
  EXPECT_EQ(change("lock", "lock1111"), kRecordLocked);
  if (*c.pause) {
    other.Resume();
    EXPECT_EQ(other.Line(), "read " + std::to_string(c.otherRead));
  }
  EXPECT_EQ(change("x000", "x0002222"), 0);  // the rest goes on
  ASSERT_EQ(s.Simple(ops::kEndTransaction, none), 0);
  other.Tell();
  other.Wait();
  const std::vector<std::string> records = Scan(s, p, 0);
  ASSERT_EQ(records.size(), 301u);
  EXPECT_EQ(records[0], "lock0000");
  EXPECT_EQ(records[1], "x0002222");
  EXPECT_EQ(records[300], "x2991111");
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyWriterMeetsALock,
                         ::testing::Values(BusyWriterCase{"LockedBefore", "", 0},
                                           BusyWriterCase{"LockingMeanwhile", "record-locked", kRecordLocked}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoClients, TransactionLockBiasLocksEveryRecordRead) {
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kMultipleNoWait + bias::kConcurrent, none), 0);
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  ASSERT_EQ(Read(a_, pa_, "bbbb"), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), kRecordLocked);
  EXPECT_EQ(Read(b_, pb_, "bbbb", kLockSingle), kRecordLocked);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Read(b_, pb_, "aaaa", kLockSingle), 0);
}

TEST_F(EngineTest, AbortUndoesEveryFileOfTheTransaction) {
  Station s;
  Pos files[3], none;
  for (int i = 0; i < 3; ++i) {
    const std::string f = Path("f" + std::to_string(i) + ".dat");
    ASSERT_EQ(s.Create(f, CreateRecord(8, {{{1, 4, kKeyModifiable}}})), 0);
    ASSERT_EQ(s.Open(files[i], f), 0);
    ASSERT_EQ(s.Insert(files[i], "keep0000"), 0);
    ASSERT_EQ(s.Insert(files[i], "gone0000"), 0);
  }
  auto contents = [&](Pos& p) {
    std::vector<std::string> v = Scan(s, p, 0);
    return v;
  };
  const std::vector<std::string> before = contents(files[0]);
  ASSERT_EQ(s.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  for (Pos& p : files) {
    ASSERT_EQ(s.Insert(p, "new_0000"), 0);
    std::string rec, key = "keep";
    ASSERT_EQ(s.Get(ops::kGetEqual, p, rec, key, 0), 0);
    std::string changed = "keep9999";
    ASSERT_EQ(s.Call(ops::kUpdate, p, changed, key, 0), 0);
    key = "gone";
    ASSERT_EQ(s.Get(ops::kGetEqual, p, rec, key, 0), 0);
    ASSERT_EQ(s.Simple(ops::kDelete, p), 0);
  }
  ASSERT_EQ(s.Simple(ops::kAbortTransaction, none), 0);
  for (Pos& p : files) EXPECT_EQ(contents(p), before);
  // The same work committed is in every file.
  ASSERT_EQ(s.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  for (Pos& p : files) ASSERT_EQ(s.Insert(p, "new_0000"), 0);
  ASSERT_EQ(s.Simple(ops::kEndTransaction, none), 0);
  for (Pos& p : files) EXPECT_EQ(contents(p).size(), 3u);
}

// ---------------------------------------------------------------- changed since read

// What a reads "aaaa" unlocked, b then does to it, and what a tries next: a's change
// is refused (80) and nothing of it lands, inside a transaction as outside.
struct LostChangeCase {
  const char* name;
  bool otherDeletes;
  bool selfDeletes;
  bool inTransaction;
};

class ChangedSinceRead : public TwoClients, public ::testing::WithParamInterface<LostChangeCase> {};

TEST_P(ChangedSinceRead, IsRefusedAndChangesNothing) {
  const LostChangeCase& c = GetParam();
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  ASSERT_EQ(Read(b_, pb_, "aaaa"), 0);
  ASSERT_EQ(c.otherDeletes ? b_.Simple(ops::kDelete, pb_) : Rewrite(b_, pb_, "aaaa1111"), 0);
  Pos none;
  if (c.inTransaction) {
    ASSERT_EQ(a_.Simple(ops::kBeginTransaction, none), 0);
  }
  EXPECT_EQ(c.selfDeletes ? a_.Simple(ops::kDelete, pa_) : Rewrite(a_, pa_, "aaaa2222"), kConflict);
  if (c.inTransaction) {
    ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  }
  std::vector<std::string> want = {"aaaa1111", "bbbb0000", "cccc0000"};
  if (c.otherDeletes) want.erase(want.begin());
  EXPECT_EQ(Scan(b_, pb_, 0), want);
  if (c.otherDeletes) return;
  // Read again, the record is a's to change.
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  EXPECT_EQ(c.selfDeletes ? a_.Simple(ops::kDelete, pa_) : Rewrite(a_, pa_, "aaaa2222"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedSinceRead,
    ::testing::Values(LostChangeCase{"UpdateAfterUpdate", false, false, false},
                      LostChangeCase{"DeleteAfterUpdate", false, true, false},
                      LostChangeCase{"UpdateAfterDelete", true, false, false},
                      LostChangeCase{"DeleteAfterDelete", true, true, false},
                      LostChangeCase{"UpdateInTransaction", false, false, true},
                      LostChangeCase{"DeleteInTransaction", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- changes in place

// Inside a write, a change that keeps a record's key entries and its size writes the
// record's bytes over the old ones (from the write's second such change on), and a read
// by a unique key then reads through the same handle. Each case mixes such changes with
// ones the update statement writes (a key changed, the size changed), with changes of one
// record twice and with a change made again without a read in between (a key empty:
// the record the cursor stands on), and checks every read and every state: inside the
// transaction, from another client meanwhile, after an abort and after the commit.
struct InPlaceCase {
  const char* name;
  uint16_t fileFlags;
  std::vector<std::pair<std::string, std::string>> changes;  // the key read, the record written
};

class ChangesInPlace : public TwoClients, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(ChangesInPlace, ReadBackAndUndoneLikeEveryOtherChange) {
  const InPlaceCase& c = GetParam();
  const std::string file = Path("inplace.dat");
  ASSERT_EQ(a_.Create(file, CreateRecord(8, {{{1, 4, kKeyModifiable}}}, c.fileFlags)), 0);
  Pos pa, pb, none;
  ASSERT_EQ(a_.Open(pa, file), 0);
  ASSERT_EQ(b_.Open(pb, file), 0);
  std::map<std::string, std::string> start;  // by key
  for (const char* r : {"aaaa0000", "bbbb0000", "cccc0000"}) {
    ASSERT_EQ(a_.Insert(pa, r), 0);
    start[std::string(r, 4)] = r;
  }
  auto values = [](const std::map<std::string, std::string>& m) {
    std::vector<std::string> v;
    for (const auto& [key, rec] : m) v.push_back(rec);
    return v;
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "aborted");
    std::map<std::string, std::string> now = start;
    std::string standsOn;
    ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
    for (const auto& [key, rec] : c.changes) {
      if (!key.empty()) {
        std::string got, k = key;
        ASSERT_EQ(a_.Get(ops::kGetEqual, pa, got, k, 0), 0) << key;
        EXPECT_EQ(got, now[key]);
        standsOn = key;
      }
      ASSERT_EQ(Rewrite(a_, pa, rec), 0) << rec;
      now.erase(standsOn);
      standsOn = rec.substr(0, 4);
      now[standsOn] = rec;
    }
    EXPECT_EQ(Scan(a_, pa, 0), values(now));
    EXPECT_EQ(Scan(b_, pb, 0), values(start));
    ASSERT_EQ(a_.Simple(commit ? ops::kEndTransaction : ops::kAbortTransaction, none), 0);
    EXPECT_EQ(Scan(a_, pa, 0), values(commit ? now : start));
    EXPECT_EQ(Scan(b_, pb, 0), values(commit ? now : start));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangesInPlace,
    ::testing::Values(
        InPlaceCase{"FixedLength", 0,
                    {{"aaaa", "aaaa1111"}, {"bbbb", "bbbb2222"}, {"aaaa", "aaaa3333"}, {"", "aaaa3434"},
                     {"cccc", "dddd4444"}, {"", "dddd4545"}, {"bbbb", "bbbb5555"}, {"dddd", "dddd6666"},
                     {"aaaa", "aaaa7777"}}},
        InPlaceCase{"VariableLength", kFileVariableLength,
                    {{"aaaa", "aaaa1111"}, {"bbbb", "bbbb2222"}, {"aaaa", "aaaa3333" + std::string(20, 'x')},
                     {"", "aaaa3434" + std::string(20, 'w')}, {"bbbb", "bbbb4444"}, {"aaaa", "aaaa5555"},
                     {"cccc", "cccc66" + std::string(30, 'y')}, {"cccc", "cccc7777" + std::string(28, 'z')},
                     {"", "cccc8888"}, {"cccc", "cccc9999"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoClients, TheClientsOwnChangesAreNoConflict) {
  ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
  ASSERT_EQ(Read(b_, pb_, "bbbb"), 0);
  ASSERT_EQ(Rewrite(b_, pb_, "bbbb1111"), 0);  // another record changing is no matter
  ASSERT_EQ(Rewrite(a_, pa_, "aaaa1111"), 0);
  ASSERT_EQ(Rewrite(a_, pa_, "aaaa2222"), 0);  // its own update, twice
  // Another open of the same client read it before a's update and changes it after.
  Pos pa2;
  ASSERT_EQ(a_.Open(pa2, file_), 0);
  ASSERT_EQ(Read(a_, pa2, "cccc"), 0);
  ASSERT_EQ(Read(a_, pa_, "cccc"), 0);
  ASSERT_EQ(Rewrite(a_, pa_, "cccc1111"), 0);
  ASSERT_EQ(Rewrite(a_, pa2, "cccc2222"), 0);
  // Inside a transaction, after a read without a lock.
  Pos none;
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  ASSERT_EQ(Read(a_, pa_, "bbbb"), 0);
  ASSERT_EQ(Rewrite(a_, pa_, "bbbb2222"), 0);
  ASSERT_EQ(Rewrite(a_, pa_, "bbbb3333"), 0);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Scan(b_, pb_, 0), (std::vector<std::string>{"aaaa2222", "bbbb3333", "cccc2222"}));
}

// A record read with a lock cannot have changed under it; reading it again with a lock
// after another client's change brings the cursor up to date.
TEST_F(TwoClients, AChangeOfALockedRecordIsNoConflict) {
  Pos none;
  for (uint16_t bias : {kLockSingle, kLockMultiple}) {
    ASSERT_EQ(Read(a_, pa_, "aaaa"), 0);
    ASSERT_EQ(Read(b_, pb_, "aaaa"), 0);
    ASSERT_EQ(Rewrite(b_, pb_, bias == kLockSingle ? "aaaa1111" : "aaaa3333"), 0);
    ASSERT_EQ(Read(a_, pa_, "aaaa", bias), 0);
    EXPECT_EQ(Rewrite(a_, pa_, bias == kLockSingle ? "aaaa2222" : "aaaa4444"), 0) << bias;
    ASSERT_EQ(a_.Simple(ops::kUnlock, pa_, -2), 0);
  }
  // Inside a transaction after a locked read.
  ASSERT_EQ(Read(a_, pa_, "bbbb"), 0);
  ASSERT_EQ(Read(b_, pb_, "bbbb"), 0);
  ASSERT_EQ(Rewrite(b_, pb_, "bbbb1111"), 0);
  ASSERT_EQ(a_.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  ASSERT_EQ(Read(a_, pa_, "bbbb", kLockSingle), 0);
  EXPECT_EQ(a_.Simple(ops::kDelete, pa_), 0);
  ASSERT_EQ(a_.Simple(ops::kEndTransaction, none), 0);
  EXPECT_EQ(Scan(b_, pb_, 0), (std::vector<std::string>{"aaaa4444", "cccc0000"}));
}

// ---------------------------------------------------------------- across processes

TEST_F(EngineTest, LocksHoldAcrossProcessesAndVanishWithTheProcess) {
  const std::string file = Path("p.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4}}})), 0);
  {
    Pos p;
    ASSERT_EQ(process_.Open(p, file), 0);
    ASSERT_EQ(process_.Insert(p, "aaaa0000"), 0);
    ASSERT_EQ(process_.Insert(p, "bbbb0000"), 0);
    ASSERT_EQ(process_.Close(p), 0);
  }
  WBTRVSTOP();  // the child starts from a process without open files
  Child child;
  child.Start([&](int up, int down) {
    Station s;
    Pos p, q;
    std::string rec, key = "aaaa";
    int16_t st = s.Open(p, file);
    if (st == 0) st = s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0);
    Say(up, "locked " + std::to_string(st));
    Await(down);
    Say(up, "exclusive " + std::to_string(s.Open(q, Path("q.dat"), -4)));
    Await(down);
  });
  ASSERT_EQ(child.Line(), "locked 0");
  Station s;
  Pos p;
  ASSERT_EQ(s.Open(p, file), 0);
  std::string rec, key = "aaaa";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kRecordLocked);
  key = "bbbb";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), 0);
  key = "aaaa";
  std::string upd = "aaaa1111";
  ASSERT_EQ(s.Get(ops::kGetEqual, p, rec, key, 0), 0);
  EXPECT_EQ(s.Call(ops::kUpdate, p, upd, key, 0), kRecordLocked);
  // An exclusive open in the child keeps this process out.
  ASSERT_EQ(s.Create(Path("q.dat"), CreateRecord(8, {{{1, 4}}})), 0);
  child.Tell();
  ASSERT_EQ(child.Line(), "exclusive 0");
  Pos q;
  EXPECT_EQ(s.Open(q, Path("q.dat")), kFileLocked);
  child.Kill();
  key = "aaaa";
  EXPECT_EQ(s.Get(ops::kGetEqual + bias::kSingleNoWait, p, rec, key, 0), 0);
  EXPECT_EQ(s.Open(q, Path("q.dat")), 0);
}

// A child commits transactions one after another and reports each; it is killed at a
// random moment, or in the middle of a transaction it began. The file then holds
// exactly what was committed: each transaction inserts one record and rewrites the
// counter record, so the two must agree.
class KillTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("k.dat");
    ASSERT_EQ(process_.Create(file_, CreateRecord(12, {{{1, 8, kKeyModifiable}}})), 0);
    Pos p;
    ASSERT_EQ(process_.Open(p, file_), 0);
    ASSERT_EQ(process_.Insert(p, "counter 0000"), 0);
    WBTRVSTOP();
  }
  static std::string Number(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d", n % 10000);
    return b;
  }
  // Runs in the child: commits forever (or `limit` times, then hangs inside one more),
  // numbering its transactions on from the counter it finds.
  void Work(int up, int limit) {
    Station s;
    Pos p, none;
    if (s.Open(p, file_) != 0) _exit(2);
    std::string rec, key = "counter ";
    if (s.Get(ops::kGetEqual, p, rec, key, 0) != 0) _exit(3);
    const int start = std::atoi(rec.substr(8, 4).c_str());
    for (int i = start + 1;; ++i) {
      const bool last = limit > 0 && i > start + limit;
      if (s.Simple(ops::kBeginTransaction + bias::kConcurrent, none) != 0) _exit(3);
      for (int r = 0; r < (last ? 9 : 1); ++r)
        if (int16_t st = s.Insert(p, "rec" + Number(i) + Number(r).substr(3) + "    ")) _exit(100 + st);
      key = "counter ";
      if (s.Get(ops::kGetEqual, p, rec, key, 0) != 0) _exit(5);
      std::string upd = "counter " + Number(i);
      if (s.Call(ops::kUpdate, p, upd, key, 0) != 0) _exit(6);
      if (last) {
        Say(up, "inside");
        pause();
      }
      if (s.Simple(ops::kEndTransaction, none) != 0) _exit(7);
      Say(up, std::to_string(i));
    }
  }
  // Counter value and number of other records, after the child is gone.
  std::pair<int, int> Contents() {
    Station s;
    Pos p;
    EXPECT_EQ(s.Open(p, file_), 0);
    std::string rec, key = "counter ";
    EXPECT_EQ(s.Get(ops::kGetEqual, p, rec, key, 0), 0);
    const int counter = std::atoi(rec.substr(8, 4).c_str());
    const int records = static_cast<int>(Scan(s, p, 0).size()) - 1;
    s.Close(p);
    return {counter, records};
  }
  std::string file_;
};

TEST_F(KillTest, KilledInsideATransactionLeavesTheLastCommittedState) {
  Child child;
  child.Start([&](int up, int) { Work(up, 5); });
  std::string line;
  int committed = 0;
  while ((line = child.Line()) != "inside") {
    ASSERT_FALSE(line.empty()) << "child ended early";
    committed = std::atoi(line.c_str());
  }
  child.Kill();
  EXPECT_EQ(committed, 5);
  EXPECT_EQ(Contents(), std::make_pair(5, 5));
}

TEST_F(KillTest, KilledAtRandomMomentsLeavesACommittedState) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 6; ++round) {
    Child child;
    child.Start([&](int up, int) { Work(up, 0); });
    // Wait for a few commits, then kill after a random pause.
    int reported = 0;
    for (int i = 0; i < 3; ++i) reported = std::atoi(child.Line().c_str());
    ASSERT_GT(reported, 0) << "child failed";
    usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    child.Kill();
    auto [counter, records] = Contents();
    EXPECT_GE(counter, reported);
    EXPECT_EQ(records, counter) << "round " << round;
    WBTRVSTOP();
  }
}

// Two processes add one to a counter in each of three files, kTimes times in a row (so
// that a round also changes records in place, and reads them through the write's blob
// handle), in one transaction per round, taking the files in opposite orders: every
// refused lock (84, 85) aborts the round and retries it, nothing waits for ever, and no
// increment is lost.
class Contention : public EngineTest, public ::testing::WithParamInterface<std::pair<uint16_t, uint16_t>> {
 protected:
  static constexpr int kRounds = 40;
  static constexpr int kTimes = 3;
  // Exits with 0 once `kRounds` rounds committed; any other status is a fault.
  static int Rounds(const std::vector<std::string>& files, bool reversed) {
    const auto [begin, bias] = GetParam();
    Station s;
    std::vector<Pos> pos(files.size());
    for (size_t i = 0; i < files.size(); ++i)
      if (s.Open(pos[i], files[i])) return 1;
    Pos none;
    std::minstd_rand rng(reversed ? 7 : 11);
    for (int done = 0; done < kRounds;) {
      if (s.Simple(begin, none)) return 2;
      int16_t st = kOk;
      for (size_t j = 0; j < files.size() * kTimes && st == kOk; ++j) {
        Pos& p = pos[reversed ? files.size() - 1 - j / kTimes : j / kTimes];
        std::string rec, key = "ctr ";
        st = s.Get(static_cast<uint16_t>(5 + bias), p, rec, key, 0, 8);
        if (st) break;
        uint32_t v;
        std::memcpy(&v, rec.data() + 4, 4);
        ++v;
        std::memcpy(rec.data() + 4, &v, 4);
        std::string k;
        st = s.Call(ops::kUpdate, p, rec, k, 0);
      }
      if (st == kOk) st = s.Simple(ops::kEndTransaction, none);
      if (st == kOk) {
        ++done;
        continue;
      }
      if (st != kRecordLocked && st != kFileLocked) return 3;
      s.Simple(ops::kAbortTransaction, none);
      usleep(rng() % 2000);
    }
    return 0;
  }
};

TEST_P(Contention, NoIncrementIsLostBetweenTwoProcesses) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(Path("c" + std::to_string(i) + ".dat"));
    ASSERT_EQ(process_.Create(files.back(), CreateRecord(8, {{{1, 4}}})), 0);
    Pos p;
    ASSERT_EQ(process_.Open(p, files.back()), 0);
    ASSERT_EQ(process_.Insert(p, std::string("ctr ") + std::string(4, '\0')), 0);
  }
  WBTRVSTOP();
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      alarm(60);  // a hang ends as a failure
      _exit(Rounds(files, k == 1));
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (const std::string& f : files) {
    Pos p;
    ASSERT_EQ(process_.Open(p, f), 0);
    std::string rec, key = "ctr ";
    ASSERT_EQ(process_.Get(ops::kGetEqual, p, rec, key, 0, 8), 0);
    uint32_t v;
    std::memcpy(&v, rec.data() + 4, 4);
    EXPECT_EQ(v, 2u * kRounds * kTimes) << f;
  }
}

// Concurrent transaction with locked reads, exclusive transaction, concurrent
// transaction whose lock bias locks every read.
INSTANTIATE_TEST_SUITE_P(Modes, Contention,
                         ::testing::Values(std::pair<uint16_t, uint16_t>{1019, 200},
                                           std::pair<uint16_t, uint16_t>{19, 0},
                                           std::pair<uint16_t, uint16_t>{1419, 0}));


// Another process's change between this process's read and its update or delete.
TEST_F(EngineTest, AChangeByAnotherProcessSinceTheReadIsRefused) {
  const std::string file = Path("lost.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4, kKeyModifiable}}})), 0);
  Pos p;
  ASSERT_EQ(process_.Open(p, file), 0);
  for (const char* r : {"aaaa0000", "bbbb0000"}) ASSERT_EQ(process_.Insert(p, r), 0);
  std::string rec, key = "aaaa";
  ASSERT_EQ(process_.Get(ops::kGetEqual, p, rec, key, 0), 0);
  key = "bbbb";
  Pos q;
  ASSERT_EQ(process_.Open(q, file), 0);
  ASSERT_EQ(process_.Get(ops::kGetEqual, q, rec, key, 0), 0);
  Child child;
  child.Start([&](int up, int down) {
    Station s;
    Pos c;
    std::string r, k = "aaaa", none;
    if (s.Open(c, file) || s.Get(ops::kGetEqual, c, r, k, 0)) _exit(2);
    r = "aaaa1111";
    if (s.Call(ops::kUpdate, c, r, none, 0)) _exit(3);
    k = "bbbb";
    if (s.Get(ops::kGetEqual, c, r, k, 0) || s.Simple(ops::kDelete, c)) _exit(4);
    Say(up, "changed");
    Await(down);
  });
  ASSERT_EQ(child.Line(), "changed");
  std::string upd = "aaaa2222", none;
  EXPECT_EQ(process_.Call(ops::kUpdate, p, upd, none, 0), kConflict);
  EXPECT_EQ(process_.Simple(ops::kDelete, p), kConflict);
  EXPECT_EQ(process_.Simple(ops::kDelete, q), kConflict);
  child.Tell();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Scan(process_, p, 0), (std::vector<std::string>{"aaaa1111"}));
  key = "aaaa";
  ASSERT_EQ(process_.Get(ops::kGetEqual, p, rec, key, 0), 0);
  upd = "aaaa2222";
  EXPECT_EQ(process_.Call(ops::kUpdate, p, upd, none, 0), 0);
}

}  // namespace
}  // namespace enginetest
