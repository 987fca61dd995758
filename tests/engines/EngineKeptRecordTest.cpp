// Reads the engine answers without asking the file again: a Get Direct of the record the
// cursor read last (while the file is still as it was then), and the steps of a walk
// that continue its running scan (which is given up within the freshness bound). Each
// case changes the file in one way between the read and the answer, and the answer must
// show the file as it now stands.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;
using namespace btrieve::ops;

constexpr size_t kLength = 12;

std::string Row(const std::string& name, const std::string& text = "") { return Rec(name + text, kLength); }

// Rewrites the record `name` (key 0) through `s` on its open `p`.
int16_t Rewrite(Station& s, Pos& p, const std::string& name, const std::string& rec) {
  std::string got, key = name, none, data = rec;
  if (int16_t st = s.Get(kGetEqual, p, got, key, 0)) return st;
  return s.Call(kUpdate, p, data, none, 0);
}

class KeptRecord : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    file_ = Path("kept.dat");
    // Key 0: the 4-byte name, unique; key 1: bytes 5-6, with duplicates.
    ASSERT_EQ(process_.Create(file_, CreateRecord(kLength, {{{1, 4, kKeyModifiable}},
                                                           {{5, 2, kKeyModifiable | kKeyDuplicates}}})),
              0);
    ASSERT_EQ(process_.Open(reader_, file_), 0);
    for (const char* n : {"aaaa", "bbbb", "cccc"}) ASSERT_EQ(process_.Insert(reader_, Row(n, "00")), 0);
  }
  // Reads `name` by key through the reader and keeps its position.
  uint32_t ReadByKey(const std::string& name) {
    std::string rec, key = name;
    EXPECT_EQ(process_.Get(kGetEqual, reader_, rec, key, 0), 0);
    return process_.Position(reader_);
  }
  // Get Direct of `pos` through the reader on key `keyNumber`: status, record, key buffer.
  int16_t Direct(uint32_t pos, std::string& rec, std::string& key, int8_t keyNumber = 0) {
    rec.assign(64, '\0');
    std::memcpy(rec.data(), &pos, 4);
    key.assign(255, '\0');
    return process_.Call(kGetDirect, reader_, rec, key, keyNumber);
  }
  // Runs `change` in another process, which opens the file itself.
  void InAnotherProcess(const std::function<int16_t(Station&, Pos&)>& change) {
    Child child;
    child.Start([&](int up, int) {
      Station s;
      Pos p;
      int16_t st = s.Open(p, file_);
      if (st == 0) st = change(s, p);
      Say(up, std::to_string(st));
    });
    EXPECT_EQ(child.Line(), "0");
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The changes both the reads and the updates below meet, to "bbbb".
  void RewriteByAnotherProcess(const std::string& rec) {
    InAnotherProcess([&](Station& s, Pos& p) { return Rewrite(s, p, "bbbb", rec); });
  }
  void DeleteByAnotherProcess() {
    InAnotherProcess([](Station& s, Pos& p) {
      std::string rec, key = "bbbb";
      if (int16_t st = s.Get(kGetEqual, p, rec, key, 0)) return st;
      return s.Simple(kDelete, p);
    });
  }
  void RewriteByAnotherClient(const std::string& rec) {
    Station other(7);
    Pos p;
    ASSERT_EQ(other.Open(p, file_), 0);
    ASSERT_EQ(Rewrite(other, p, "bbbb", rec), 0);
    ASSERT_EQ(other.Close(p), 0);
  }
  // "bbbb" as every case begins (a case before may have changed or deleted it).
  void RestoreB() {
    Pos p;
    ASSERT_EQ(process_.Open(p, file_), 0);
    const int16_t restored = Rewrite(process_, p, "bbbb", Row("bbbb", "00"));
    if (restored == kKeyNotFound) ASSERT_EQ(process_.Insert(p, Row("bbbb", "00")), 0);
    else ASSERT_EQ(restored, 0);
    ASSERT_EQ(process_.Close(p), 0);
  }
  std::string file_;
  Pos reader_;
};

TEST_F(KeptRecord, GetDirectOfTheRecordJustReadShowsTheFileAsItNowStands) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int16_t status;
    std::string record;  // of "bbbb" as Get Direct returns it
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, kOk, Row("bbbb", "00")},
      {"another record changed by another process",
       [this] { InAnotherProcess([](Station& s, Pos& p) { return Rewrite(s, p, "cccc", Row("cccc", "11")); }); },
       kOk, Row("bbbb", "00")},
      {"updated by another process", [this] { RewriteByAnotherProcess(Row("bbbb", "22")); }, kOk, Row("bbbb", "22")},
      {"updated by another process after its log started over",
       [this] {
         InAnotherProcess([this](Station& s, Pos& p) -> int16_t {
           // Empties the log, so that the next commit starts it again from its head.
           sqlite3* db = nullptr;
           int busy = -1;
           if (sqlite3_open(file_.c_str(), &db) == SQLITE_OK)
             sqlite3_exec(
                 db, "PRAGMA wal_checkpoint(TRUNCATE)",
                 [](void* out, int, char** v, char**) { return *static_cast<int*>(out) = std::atoi(v[0]), 0; },
                 &busy, nullptr);
           sqlite3_close(db);
           if (busy != 0) return -1;
           return Rewrite(s, p, "bbbb", Row("bbbb", "66"));
         });
       },
       kOk, Row("bbbb", "66")},
      {"deleted by another process", [this] { DeleteByAnotherProcess(); }, kInvalidRecordAddress, ""},
      {"updated by another client of this process", [this] { RewriteByAnotherClient(Row("bbbb", "33")); }, kOk,
       Row("bbbb", "33")},
      {"updated through another open of the same client",
       [this] {
         Pos p;
         ASSERT_EQ(process_.Open(p, file_), 0);
         ASSERT_EQ(Rewrite(process_, p, "bbbb", Row("bbbb", "44")), 0);
         ASSERT_EQ(process_.Close(p), 0);
       },
       kOk, Row("bbbb", "44")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreB();
    const uint32_t pos = ReadByKey("bbbb");
    c.change();
    std::string rec, key;
    ASSERT_EQ(Direct(pos, rec, key, 1), c.status);
    if (c.status != kOk) continue;
    EXPECT_EQ(rec, c.record);
    EXPECT_EQ(key.substr(0, 2), c.record.substr(4, 2)) << "the key asked for, of the record returned";
    EXPECT_EQ(process_.Position(reader_), pos);
  }
}

// An Update of the record the cursor just read, outside a transaction: a change another
// client committed since the read refuses it (80) and stays, whatever the engine kept of
// the read; with none, the update is written.
TEST_F(KeptRecord, AnUpdateOfTheRecordJustReadFindsEveryChangeSinceTheRead) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int16_t status;
    std::string after;  // "bbbb" as it stands after the reader's update ("": gone)
  };
  const std::vector<Case> cases = {
      {"nothing changed", [] {}, kOk, Row("bbbb", "77")},
      {"updated by another process", [this] { RewriteByAnotherProcess(Row("bbbb", "22")); }, kConflict,
       Row("bbbb", "22")},
      {"updated by another process and back again",
       [this] {
         InAnotherProcess([](Station& s, Pos& p) {
           if (int16_t st = Rewrite(s, p, "bbbb", Row("bbbb", "22"))) return st;
           return Rewrite(s, p, "bbbb", Row("bbbb", "00"));
         });
       },
       kOk, Row("bbbb", "77")},
      {"deleted by another process", [this] { DeleteByAnotherProcess(); }, kConflict, ""},
      {"updated by another client of this process", [this] { RewriteByAnotherClient(Row("bbbb", "33")); },
       kConflict, Row("bbbb", "33")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreB();
    ReadByKey("bbbb");
    c.change();
    std::string data = Row("bbbb", "77"), none;
    EXPECT_EQ(process_.Call(kUpdate, reader_, data, none, 0), c.status);
    std::string rec, key = "bbbb";
    const int16_t found = process_.Get(kGetEqual, reader_, rec, key, 0);
    if (c.after.empty()) {
      EXPECT_EQ(found, kKeyNotFound);
    } else {
      ASSERT_EQ(found, 0);
      EXPECT_EQ(rec, c.after);
    }
  }
}

// Inside a transaction the reader sees the transaction's own change; once it is undone,
// Get Direct shows the record as committed, not as the undone change left it.
TEST_F(KeptRecord, GetDirectAfterAnAbortShowsTheCommittedRecord) {
  Pos writer;
  ASSERT_EQ(process_.Open(writer, file_), 0);
  ASSERT_EQ(process_.Simple(kBeginTransaction + bias::kConcurrent, writer), 0);
  ASSERT_EQ(Rewrite(process_, writer, "bbbb", Row("bbbb", "55")), 0);
  const uint32_t pos = ReadByKey("bbbb");
  std::string rec, key;
  ASSERT_EQ(Direct(pos, rec, key), 0);
  EXPECT_EQ(rec, Row("bbbb", "55"));
  ASSERT_EQ(process_.Simple(kAbortTransaction, writer), 0);
  ASSERT_EQ(Direct(pos, rec, key), 0);
  EXPECT_EQ(rec, Row("bbbb", "00"));
}

// A walk goes on from the key entry it returned last, as that record stood when it was
// read: whatever became of the record since, whether the walk's scan still runs (and
// goes on) or was given up (and the walk searches again from that entry). A locked step
// that finds its record left the entry since returns nothing of it and searches again.
TEST_F(KeptRecord, AWalkGoesOnFromTheEntryItReturnedLast) {
  auto byProcess = [this](const char* name, std::string rec) {
    return [this, name, rec] {
      InAnotherProcess([&](Station& s, Pos& p) { return Rewrite(s, p, name, rec); });
      usleep(120 * 1000);  // the reader's scan is given up
    };
  };
  auto byClient = [this](const char* name, std::string rec) {
    return [this, name, rec] {  // another client of this process: its own connection
      Station other(7);
      Pos p;
      ASSERT_EQ(other.Open(p, file_), 0);
      ASSERT_EQ(Rewrite(other, p, name, rec), 0);
      ASSERT_EQ(other.Close(p), 0);
    };
  };
  Pos walker;
  struct Case {
    const char* name;
    int8_t key;
    std::function<void()> change;  // after the walker stepped onto "bbbb"
    uint16_t bias;
    int16_t status;
    std::string record;  // the walker's next step
  };
  const std::vector<Case> cases = {
      {"nothing changed", 0, [] {}, 0, kOk, Row("cccc", "00")},
      {"nothing changed, on a key with duplicates", 1, [] {}, 0, kOk, Row("cccc", "00")},
      {"its record renamed by another process", 0, byProcess("bbbb", Row("zzzz", "00")), 0, kOk,
       Row("cccc", "00")},
      {"its record's duplicate key changed by another process", 1, byProcess("bbbb", Row("bbbb", "99")), 0, kOk,
       Row("cccc", "00")},
      {"its record renamed through another open of the same client", 0,
       [&] {
         Pos p;
         ASSERT_EQ(process_.Open(p, file_), 0);
         ASSERT_EQ(Rewrite(process_, p, "bbbb", Row("zzzz", "00")), 0);
         ASSERT_EQ(process_.Close(p), 0);
       },
       0, kOk, Row("cccc", "00")},
      {"its record deleted by the walker", 0, [&] { ASSERT_EQ(process_.Simple(kDelete, walker), 0); }, 0, kOk,
       Row("cccc", "00")},
      {"the next record changed in place, locked step", 0, byClient("cccc", Row("cccc", "11")),
       bias::kSingleNoWait, kOk, Row("cccc", "11")},
      {"the next record moved behind the walker, locked step", 0, byClient("cccc", Row("aaab", "00")),
       bias::kSingleNoWait, kEndOfFile, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_ = Path("walk" + std::to_string(n++) + ".dat");
    ASSERT_EQ(process_.Create(file_, CreateRecord(kLength, {{{1, 4, kKeyModifiable}},
                                                           {{5, 2, kKeyModifiable | kKeyDuplicates}}})),
              0);
    ASSERT_EQ(process_.Open(walker, file_), 0);
    for (const char* name : {"aaaa", "bbbb", "cccc"}) ASSERT_EQ(process_.Insert(walker, Row(name, "00")), 0);
    std::string rec, key;
    ASSERT_EQ(process_.Get(kGetFirst, walker, rec, key, c.key), 0);
    ASSERT_EQ(process_.Get(kGetNext, walker, rec, key, c.key), 0);  // the walk's scan now runs
    ASSERT_EQ(rec, Row("bbbb", "00"));
    c.change();
    rec.clear();
    EXPECT_EQ(process_.Get(static_cast<uint16_t>(kGetNext + c.bias), walker, rec, key, c.key), c.status);
    if (c.status == kOk) {
      EXPECT_EQ(rec, c.record);
    }
    ASSERT_EQ(process_.Close(walker), 0);
  }
}

// A locked step finds the next record, which another process deletes before the step
// locks it; asked again, the step meets the end of the file. It answers 9, and the record
// the walker locked before stays locked: a single-record lock goes only once the new one
// is held on a record returned.
TEST_F(KeptRecord, ALockedStepThatEndsWithoutARecordKeepsTheLockItHad) {
  Child walker;
  walker.Start(
      [&](int up, int down) {
        Station s;
        Pos p;
        std::string rec, key = "bbbb";
        Say(up, "next " + std::to_string(OpenAndRead(s, p, file_, {kGetEqual + bias::kSingleNoWait,
                                                                    kGetNext + bias::kSingleNoWait},
                                                     0, rec, key)));
        Await(down);
      },
      "record-found:2");
  ASSERT_TRUE(walker.Held()) << "the step found cccc and has not locked it yet";
  Pos p;
  ASSERT_EQ(process_.Open(p, file_), 0);
  std::string rec, key = "cccc";
  ASSERT_EQ(process_.Get(kGetEqual, p, rec, key, 0), 0);
  ASSERT_EQ(process_.Simple(kDelete, p), 0);
  walker.Resume();
  EXPECT_EQ(walker.Line(), "next 9");
  key = "bbbb";
  EXPECT_EQ(process_.Get(kGetEqual + bias::kSingleNoWait, p, rec, key, 0), kRecordLocked);
  walker.Tell();
  walker.Wait();
}

// Whatever a step of a walk leaves open (its scan, or the read of its record again under
// a new lock) ends within the freshness bound while the walker waits before its next
// call, at a dialog say: the file's log can then be reset (a checkpoint that truncates
// it, which waits for no reader).
TEST_F(KeptRecord, AWalkerThatWaitsKeepsNoReadOpenPastTheBound) {
  for (const uint16_t lockBias : {uint16_t{0}, uint16_t{bias::kSingleNoWait}}) {
    SCOPED_TRACE(lockBias ? "locked step" : "step without a lock");
    // A commit the log holds, so that a reader's view of it keeps the log from a reset.
    Pos p;
    ASSERT_EQ(process_.Open(p, file_), 0);
    ASSERT_EQ(Rewrite(process_, p, "cccc", Row("cccc", lockBias ? "11" : "22")), 0);
    ASSERT_EQ(process_.Close(p), 0);
    Child walker;
    walker.Start([&](int up, int down) {
      Station s;
      Pos p;
      std::string rec, key;
      const uint16_t next = static_cast<uint16_t>(kGetNext + lockBias);
      Say(up, "read " + std::to_string(OpenAndRead(s, p, file_, {kGetFirst, next}, 0, rec, key)));
      Await(down);
    });
    ASSERT_EQ(walker.Line(), "read 0");
    usleep(250 * 1000);  // well past the freshness bound, with room for a busy machine
    sqlite3* db = nullptr;
    int busy = -1;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(
                  db, "PRAGMA wal_checkpoint(TRUNCATE)",
                  [](void* out, int, char** v, char**) { return *static_cast<int*>(out) = std::atoi(v[0]), 0; },
                  &busy, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(busy, 0) << "a read of the walker still holds the log";
    walker.Tell();
    walker.Wait();
  }
}

// A walk goes on in its running scan only while the scan is fresh, whether or not the
// reaper ends it on time: with the walker's reaper held back, a step made past the
// freshness bound after another process committed a change of the next record returns
// the record as changed, along a key and in physical order.
TEST_F(KeptRecord, AStepPastTheBoundSeesACommitThoughTheReaperIsHeldBack) {
  struct Case {
    const char* name;
    int8_t key;
    uint16_t first, next;
  };
  const Case cases[] = {{"along a unique key", 0, kGetFirst, kGetNext},
                        {"along a key with duplicates", 1, kGetFirst, kGetNext},
                        {"in physical order", -1, kStepFirst, kStepNext}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreB();
    Pos p;
    ASSERT_EQ(process_.Open(p, file_), 0);
    ASSERT_EQ(Rewrite(process_, p, "cccc", Row("cccc", "00")), 0);
    Child walker;
    walker.Start(
        [&](int up, int down) {
          Station s;
          Pos w;
          std::string rec, key;
          int16_t st = OpenAndRead(s, w, file_, {c.first, c.next}, c.key, rec, key);  // the walk's scan now runs
          Say(up, st ? "read " + std::to_string(st) : rec);
          Await(down);
          st = s.Get(c.next, w, rec, key, c.key);
          Say(up, st ? "read " + std::to_string(st) : rec);
        },
        "reaper");
    ASSERT_EQ(walker.Line(), Row("bbbb", "00"));
    ASSERT_EQ(Rewrite(process_, p, "cccc", Row("cccc", "0011")), 0);
    usleep(150 * 1000);  // past the freshness bound
    walker.Tell();
    EXPECT_EQ(walker.Line(), Row("cccc", "0011"));
    walker.Wait();
    ASSERT_EQ(process_.Close(p), 0);
  }
}

// A reader that keeps walking without a pause still meets what another client commits
// ahead of it: its scan is given up within the freshness bound however busy it is.
TEST_F(EngineTest, AWalkThatNeverPausesMeetsCommitsAheadOfIt) {
  const std::string file = Path("walk.dat");
  ASSERT_EQ(process_.Create(file, CreateRecord(8, {{{1, 4, kKeyModifiable}}})), 0);
  Pos reader;
  ASSERT_EQ(process_.Open(reader, file), 0);
  char name[8];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "r%03d", i);
    ASSERT_EQ(process_.Insert(reader, Rec(name, 8)), 0);
  }
  std::string rec, key;
  ASSERT_EQ(process_.Get(kGetFirst, reader, rec, key, 0), 0);
  ASSERT_EQ(process_.Get(kGetNext, reader, rec, key, 0), 0);  // the walk's scan runs
  Station other(9);
  Pos p;
  ASSERT_EQ(other.Open(p, file), 0);
  ASSERT_EQ(other.Insert(p, Rec("r15z", 8)), 0);
  ASSERT_EQ(Rewrite(other, p, "r180", Rec("r180new", 8)), 0);
  std::vector<std::string> seen;
  for (int16_t st = 0; st == 0; st = process_.Get(kGetNext, reader, rec, key, 0)) {
    seen.push_back(rec);
    usleep(2000);  // the walk takes about half a second
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), Rec("r15z", 8)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), Rec("r180new", 8)), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), Rec("r180", 8)), seen.end());
}

}  // namespace
}  // namespace enginetest
