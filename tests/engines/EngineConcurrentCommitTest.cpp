// A multi-file commit while other processes read and write its files. The committer is
// held at a named step of its commit (pause points), another process acts, and the
// committer then goes on or is killed: nothing another client committed is undone or
// doubled, and nobody is handed a change that is later undone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

std::string Num(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

// Key of the i-th record of y.dat. Built by appending: GCC 12 misreads "literal" + string.
std::string YKey(int i) {
  std::string key = "y";
  key += Num(i);
  key += "   ";
  return key;
}

// x.dat holds the counter "ctrA" and the records "k7" and "k9"; y.dat the counter "ctrB"
// and twenty other records. Keys: the first 8 bytes, unique, modifiable.
class CommitInProgress : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    x_ = Path("x.dat");
    y_ = Path("y.dat");
    Station s;
    for (const std::string& f : {x_, y_}) ASSERT_EQ(s.Create(f, CreateRecord(12, {{{1, 8, kKeyModifiable}}})), 0);
    Pos p;
    ASSERT_EQ(s.Open(p, x_), 0);
    for (const std::string& r : kX) ASSERT_EQ(s.Insert(p, r), 0);
    ASSERT_EQ(s.Close(p), 0);
    ASSERT_EQ(s.Open(p, y_), 0);
    for (const std::string& r : YRecords()) ASSERT_EQ(s.Insert(p, r), 0);
    ASSERT_EQ(s.Close(p), 0);
    WBTRVSTOP();  // children start from a process without open files
  }
  static std::vector<std::string> YRecords() {
    std::vector<std::string> out = {"ctrB    0000"};
    for (int i = 1; i <= 20; ++i) out.push_back(YKey(i) + "....");
    return out;
  }
  // Every record of `file` in key order, read by a fresh client (whose open settles it).
  std::vector<std::string> Contents(const std::string& file) {
    Station s(99);
    Pos p;
    EXPECT_EQ(s.Open(p, file), 0) << file;
    std::vector<std::string> out = Scan(s, p, 0);
    s.Close(p);
    return out;
  }
  // The committer's transaction, in a child: adds 1 to ctrA and to ctrB.
  static void AddOneToBoth(int up) {
    Station s;
    Pos px, py, none;
    if (s.Open(px, "x.dat") || s.Open(py, "y.dat")) _exit(2);
    if (s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(3);
    for (auto [p, name] : {std::pair<Pos*, const char*>{&px, "ctrA    "}, {&py, "ctrB    "}}) {
      std::string rec, key = name;
      if (s.Get(ops::kGetEqual, *p, rec, key, 0)) _exit(4);
      std::string upd = rec.substr(0, 8) + Num(std::atoi(rec.substr(8, 4).c_str()) + 1), none2;
      if (s.Call(ops::kUpdate, *p, upd, none2, 0)) _exit(5);
    }
    Say(up, "end " + std::to_string(s.Simple(ops::kEndTransaction, none)));
  }
  // Runs `body` as a child with the working directory of the files.
  template <typename F>
  void Run(Child& child, const std::string& pauses, F body) {
    child.Start(
        [&](int up, int down) {
          if (::chdir(dir_.c_str()) != 0) _exit(9);
          body(up, down);
        },
        pauses);
  }

  const std::vector<std::string> kX = {"ctrA    0000", "k7      AAAA", "k9      BBBB"};
  std::string x_, y_;
};

// A writer that gets the file's write lock just after the committer committed it, but
// before the commit point, must not write beside the live undo rows: the committer's
// death puts records back by position. Here the committer deleted "k7" and the writer
// inserts "k7" again; it waits for the commit, and once the committer is dead and the
// delete undone, the insert is a duplicate. The file stays whole and opens.
TEST_F(CommitInProgress, AWriteWaitsForTheCommitAndLandsOnWhatItsDeathLeaves) {
  Child committer, writer;
  Run(committer, "undo-written,file-committed:1", [](int up, int) {
    Station s;
    Pos px, py, none;
    if (s.Open(px, "x.dat") || s.Open(py, "y.dat") || s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(2);
    std::string rec, key = "k7      ";
    if (s.Get(ops::kGetEqual, px, rec, key, 0) || s.Simple(ops::kDelete, px)) _exit(3);
    for (int i = 1; i <= 20; ++i) {
      key = YKey(i);
      std::string upd = YKey(i) + "CCCC", none2;
      if (s.Get(ops::kGetEqual, py, rec, key, 0) || s.Call(ops::kUpdate, py, upd, none2, 0)) _exit(4);
    }
    Say(up, "end " + std::to_string(s.Simple(ops::kEndTransaction, none)));
  });
  ASSERT_TRUE(committer.Held()) << "undo rows written, nothing committed";
  Run(writer, "write-begin,commit-wait", [](int up, int) {
    Station s;
    Pos p;
    if (s.Open(p, "x.dat")) _exit(2);
    Say(up, "insert " + std::to_string(s.Insert(p, "k7      WWWW")));
  });
  ASSERT_TRUE(writer.Held()) << "about to begin its write";
  ASSERT_TRUE(committer.GoOn()) << "x.dat committed, y.dat not";
  EXPECT_TRUE(writer.GoOn()) << "the write went ahead beside live undo rows";
  committer.Kill();
  EXPECT_FALSE(writer.GoOn());
  EXPECT_EQ(writer.Line(), "insert 5");
  EXPECT_EQ(Contents(x_), kX);
  EXPECT_EQ(Contents(y_), YRecords());
}

// What a second process does with ctrA while the committer of "ctrA + 1, ctrB + 1" is
// held after committing both files, before its commit point, and is then killed.
struct LateReader {
  const char* name;
  bool glanceFirst;  // a read without a lock first (it waits, then gives 85), then bias 200
  bool move;         // delete the record and insert "moved" with its value; else add 1
};

class DeadCommitUnderALock : public CommitInProgress, public ::testing::WithParamInterface<LateReader> {};

TEST_P(DeadCommitUnderALock, NeverBuildsOnTheUndoneValue) {
  const LateReader c = GetParam();
  Child committer, reader;
  Run(committer, "file-committed:2", [](int up, int) { AddOneToBoth(up); });
  ASSERT_TRUE(committer.Held()) << "both files committed, no marker";
  Run(reader, c.glanceFirst ? "" : "commit-wait", [&](int up, int down) {
    Station s;
    Pos p;
    if (s.Open(p, "x.dat")) _exit(2);
    std::string rec, key = "ctrA    ";
    if (c.glanceFirst) {
      Say(up, "glance " + std::to_string(s.Get(ops::kGetEqual, p, rec, key, 0)));
      Await(down);
    }
    key = "ctrA    ";
    const int16_t st = s.Get(c.glanceFirst ? 205 : 105, p, rec, key, 0);
    Say(up, "read " + std::to_string(st) + " " + rec.substr(0, 12));
    if (st) return;
    const int value = std::atoi(rec.substr(8, 4).c_str());
    std::string none;
    if (c.move) {
      Say(up, "delete " + std::to_string(s.Simple(ops::kDelete, p)));
      Say(up, "insert " + std::to_string(s.Insert(p, "moved   " + Num(value))));
    } else {
      std::string upd = "ctrA    " + Num(value + 1);
      Say(up, "update " + std::to_string(s.Call(ops::kUpdate, p, upd, none, 0)));
    }
  });
  if (c.glanceFirst) {
    // The committer stays held past the engine's lock wait: the read gives up with 85.
    EXPECT_EQ(reader.Line(), "glance 85");
    committer.Kill();
    reader.Tell();
  } else {
    EXPECT_TRUE(reader.Held()) << "the locked read went on without waiting for the commit";
    committer.Kill();
    EXPECT_FALSE(reader.GoOn());
  }
  reader.Wait();
  EXPECT_EQ(reader.Line(), "read 0 ctrA    0000");
  if (c.move) {
    EXPECT_EQ(reader.Line(), "delete 0");
    EXPECT_EQ(reader.Line(), "insert 0");
    EXPECT_EQ(Contents(x_), (std::vector<std::string>{"k7      AAAA", "k9      BBBB", "moved   0000"}));
  } else {
    EXPECT_EQ(reader.Line(), "update 0");
    EXPECT_EQ(Contents(x_), (std::vector<std::string>{"ctrA    0001", "k7      AAAA", "k9      BBBB"}));
  }
  EXPECT_EQ(Contents(y_)[0], "ctrB    0000");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadCommitUnderALock,
                         ::testing::Values(LateReader{"LockedUpdate", false, false},
                                           LateReader{"LockedDelete", false, true},
                                           LateReader{"GlanceThenLockedUpdate", true, false},
                                           LateReader{"GlanceThenLockedDelete", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A read without a lock that meets a commit between its first file commit and its
// commit point waits for it: it is handed the committed records when the commit goes
// on, the old ones when the committer dies; never a change that is then undone.
class ReadDuringACommit : public CommitInProgress, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadDuringACommit, SeesAllOfItOrNothing) {
  const bool dies = GetParam();
  Child committer, reader;
  Run(committer, "file-committed:1", [](int up, int) { AddOneToBoth(up); });
  ASSERT_TRUE(committer.Held()) << "x.dat committed, y.dat not";
  Run(reader, "commit-wait", [](int up, int) {
    Station s;
    Pos px, py;
    if (s.Open(px, "x.dat") || s.Open(py, "y.dat")) _exit(2);
    for (auto [p, name] : {std::pair<Pos*, const char*>{&px, "ctrA    "}, {&py, "ctrB    "}}) {
      std::string rec, key = name;
      const int16_t st = s.Get(ops::kGetEqual, *p, rec, key, 0);
      Say(up, std::to_string(st) + " " + rec.substr(0, 12));
    }
  });
  EXPECT_TRUE(reader.Held()) << "the read went on without waiting for the commit";
  if (dies) {
    committer.Kill();
  } else {
    EXPECT_FALSE(committer.GoOn());
    EXPECT_EQ(committer.Line(), "end 0");
  }
  EXPECT_FALSE(reader.GoOn());
  const std::string want = dies ? "0000" : "0001";
  EXPECT_EQ(reader.Line(), "0 ctrA    " + want);
  EXPECT_EQ(reader.Line(), "0 ctrB    " + want);
}

INSTANTIATE_TEST_SUITE_P(Committer, ReadDuringACommit, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Dies" : "GoesOn"); });

// While one process settles a dead commit (it holds the commit's lock), another that
// opens and reads the file waits for it, as for a living committer, and then reads the
// settled file; the two never settle the same commit at once.
TEST_F(CommitInProgress, AReaderWaitsForASettlingInProgress) {
  {
    Child committer;
    Run(committer, "file-committed:1", [](int up, int) { AddOneToBoth(up); });
    ASSERT_TRUE(committer.Held()) << "x.dat committed, y.dat not";
    committer.Kill();
  }
  Child settler, reader;
  auto readA = [](int up, int) {
    Station s;
    Pos p;
    if (s.Open(p, "x.dat")) _exit(2);
    std::string rec, key = "ctrA    ";
    const int16_t st = s.Get(ops::kGetEqual, p, rec, key, 0);
    Say(up, std::to_string(st) + " " + rec.substr(0, 12));
  };
  Run(settler, "recovering", readA);
  ASSERT_TRUE(settler.Held()) << "holding the dead commit's lock";
  Run(reader, "commit-wait", readA);
  EXPECT_TRUE(reader.Held()) << "the read went on while the file was being settled";
  EXPECT_FALSE(settler.GoOn());
  EXPECT_FALSE(reader.GoOn());
  EXPECT_EQ(settler.Line(), "0 ctrA    0000");
  EXPECT_EQ(reader.Line(), "0 ctrA    0000");
  EXPECT_EQ(Contents(x_), kX);
}

// Settling a dead commit meets another writer holding the file: the open waits and tries
// again (status 85 past the engine's lock wait), never an I/O error.
class SettleMeetsAWriter : public CommitInProgress, public ::testing::WithParamInterface<bool> {};

TEST_P(SettleMeetsAWriter, WaitsAndNeverReportsAnIoError) {
  const bool writerLetsGo = GetParam();
  {
    Child committer;
    Run(committer, "committed", [](int up, int) { AddOneToBoth(up); });
    ASSERT_TRUE(committer.Held()) << "past the commit point, undo rows not yet forgotten";
    committer.Kill();
  }
  // The opener starts first: a child must not inherit this process's SQLite connection.
  Child opener;
  Run(opener, writerLetsGo ? "commit-wait" : "", [](int up, int down) {
    Await(down);
    Station s;
    Pos p;
    const int16_t st = s.Open(p, "x.dat");
    Say(up, "open " + std::to_string(st));
    std::string rec, key = "ctrA    ";
    if (st) return;
    const int16_t read = s.Get(ops::kGetEqual, p, rec, key, 0);
    Say(up, "read " + std::to_string(read) + " " + rec.substr(0, 12));
  });
  // Another writer of x.dat, holding its write lock.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(x_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  opener.Tell();
  if (writerLetsGo) {
    ASSERT_TRUE(opener.Held()) << "the open did not wait for the writer";
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_FALSE(opener.GoOn());
    EXPECT_EQ(opener.Line(), "open 0");
    EXPECT_EQ(opener.Line(), "read 0 ctrA    0001");
  } else {
    EXPECT_EQ(opener.Line(), "open 85");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  EXPECT_EQ(Contents(x_)[0], "ctrA    0001");
  EXPECT_EQ(Contents(y_)[0], "ctrB    0001");
}

INSTANTIATE_TEST_SUITE_P(Writer, SettleMeetsAWriter, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "LetsGo" : "Holds"); });

// A client inside a transaction that already changed y.dat writes x.dat, which a dead
// commit left half done: the dead commit is settled in a transaction of its own, so the
// client's abort takes back only its own changes, and its commit lands on the settled file.
class WriteInATransactionAfterADeadCommit : public CommitInProgress, public ::testing::WithParamInterface<bool> {};

TEST_P(WriteInATransactionAfterADeadCommit, SettlesOutsideTheClientsTransaction) {
  const bool aborts = GetParam();
  Station client(5);
  Pos px, py, none;
  ASSERT_EQ(client.Open(px, x_), 0);  // open before the crash: nothing to settle yet
  ASSERT_EQ(client.Open(py, y_), 0);
  {
    Child committer;
    Run(committer, "file-committed:1", [](int up, int) { AddOneToBoth(up); });
    ASSERT_TRUE(committer.Held()) << "x.dat committed, y.dat not";
    committer.Kill();
  }
  ASSERT_EQ(client.Simple(ops::kBeginTransaction + bias::kConcurrent, none), 0);
  std::string rec, key = "ctrB    ", upd = "ctrB    0050", none2;
  ASSERT_EQ(client.Get(ops::kGetEqual, py, rec, key, 0), 0);
  ASSERT_EQ(client.Call(ops::kUpdate, py, upd, none2, 0), 0);
  ASSERT_EQ(client.Insert(px, "new     0000"), 0);  // the first touch of x.dat is a write
  ASSERT_EQ(client.Simple(aborts ? 21 : 20, none), 0);
  std::vector<std::string> x = {"ctrA    0000", "k7      AAAA", "k9      BBBB"};
  if (!aborts) x.push_back("new     0000");
  EXPECT_EQ(Contents(x_), x);
  EXPECT_EQ(Contents(y_)[0], aborts ? "ctrB    0000" : "ctrB    0050");
  client.Close(px);
  client.Close(py);
}

INSTANTIATE_TEST_SUITE_P(Client, WriteInATransactionAfterADeadCommit, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Aborts" : "Commits"); });

}  // namespace
}  // namespace enginetest
