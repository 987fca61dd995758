// A transaction over several files commits all or nothing: a crash at every step of
// the commit (fault injection), a crash during the recovery that follows, and kill -9
// at random moments, over three and over twenty files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "engines/btrieve/BtrLayout.h"
#include "engines/btrieve/LockFile.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

// Transaction i leaves in every file: "counter i", the record "t<i>" (inserted) and no
// "t<i-1>" (deleted). A file is consistent with transaction c when it holds exactly that.
class MultiFile : public EngineTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Station s;
    for (int i = 0; i < GetParam(); ++i) {
      files_.push_back(FileName(i));
      ASSERT_EQ(s.Create(files_.back(), CreateRecord(12, {{{1, 8, kKeyModifiable}}})), 0);
      Pos p;
      ASSERT_EQ(s.Open(p, files_.back()), 0);
      ASSERT_EQ(s.Insert(p, "counter 0000"), 0);
      ASSERT_EQ(s.Insert(p, "t0000   xxxx"), 0);
    }
    WBTRVSTOP();
  }
  // Path "<dir>/m<i>.dat", its name widened with 'n's to `pathLength_` bytes when set.
  std::string FileName(int i) const {
    const std::string plain = Path("m" + std::to_string(i) + ".dat");
    const size_t slash = plain.rfind('/') + 1;
    if (plain.size() >= pathLength_) return plain;
    return plain.substr(0, slash) + std::string(pathLength_ - plain.size(), 'n') + plain.substr(slash);
  }
  static std::string Num(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d", n);
    return b;
  }
  // One transaction over every file; false when a call failed.
  bool Transaction(Station& s, std::vector<Pos>& pos, int i) {
    Pos none;
    if (s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) return false;
    for (Pos& p : pos) {
      std::string rec, key = "counter ";
      if (s.Insert(p, "t" + Num(i) + "   xxxx")) return false;
      if (s.Get(ops::kGetEqual, p, rec, key, 0)) return false;
      std::string upd = "counter " + Num(i);
      if (s.Call(ops::kUpdate, p, upd, key, 0)) return false;
      key = "t" + Num(i - 1) + "   ";
      if (s.Get(ops::kGetEqual, p, rec, key, 0) || s.Simple(ops::kDelete, p)) return false;
    }
    return s.Simple(ops::kEndTransaction, none) == 0;
  }
  std::vector<Pos> OpenAll(Station& s) {
    std::vector<Pos> pos(files_.size());
    for (size_t i = 0; i < files_.size(); ++i)
      if (s.Open(pos[i], files_[i]) != 0) _exit(2);
    return pos;
  }
  // Opens every file (which recovers it) and returns the transaction each one holds,
  // or -1 for a file that matches none.
  std::vector<int> States() {
    Station s;
    std::vector<int> out;
    for (const std::string& f : files_) {
      Pos p;
      EXPECT_EQ(s.Open(p, f), 0) << f;
      std::vector<std::string> recs = Scan(s, p, 0);
      int c = -1;
      if (recs.size() == 2 && recs[0].substr(0, 8) == "counter ") {
        c = std::atoi(recs[0].substr(8, 4).c_str());
        if (recs[1] != "t" + Num(c) + "   xxxx") c = -1;
      }
      out.push_back(c);
      s.Close(p);
    }
    WBTRVSTOP();
    return out;
  }
  // Runs `body` in a child process and returns its exit code.
  template <typename F>
  int InChild(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // Takes, as a living committer holds it, the commit lock of the transaction whose undo
  // rows `file` holds; closing the descriptor lets go.
  static int HoldCommitLock(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT txid,coord FROM mrv_undo LIMIT 1", -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const auto txid = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
    const std::string coord = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    sqlite3_finalize(s);
    sqlite3_close(db);
    const int fd = ::open((coord + ".lck").c_str(), O_RDWR | O_CLOEXEC);  // the engine's lock file
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kCommitLockBase + txid % kCommitLockSpan);
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
  }
  // Steps of one commit over n files: undo rows, n commits, marker written, marker in
  // place, n forgets, marker removed.
  int CommitSteps() const { return 2 * GetParam() + 4; }
  int CommitPoint() const { return GetParam() + 3; }  // the marker is in place from here

  // Crashes a commit at each of its steps in turn, then lets one run through.
  void CrashAtEveryStep();

  std::vector<std::string> files_;
  size_t pathLength_ = 0;
};

void MultiFile::CrashAtEveryStep() {
  int done = 0;  // transactions committed so far
  for (int step = 1; step <= CommitSteps(); ++step) {
    const int code = InChild([&] {
      Station s;
      std::vector<Pos> pos = OpenAll(s);
      setenv("BTRIEVE_COMMIT_FAULT", std::to_string(step).c_str(), 1);
      if (!Transaction(s, pos, done + 1)) _exit(3);
    });
    ASSERT_EQ(code, 99) << "the fault at step " << step << " did not fire";
    const std::vector<int> states = States();
    const int expected = step >= CommitPoint() ? done + 1 : done;
    EXPECT_EQ(std::set<int>(states.begin(), states.end()), std::set<int>{expected}) << "crash at step " << step;
    done = states[0];
  }
  // Beyond the last step the commit runs through.
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> pos = OpenAll(s);
              setenv("BTRIEVE_COMMIT_FAULT", std::to_string(CommitSteps() + 1).c_str(), 1);
              if (!Transaction(s, pos, done + 1)) _exit(3);
            }),
            0);
  EXPECT_EQ(States(), std::vector<int>(files_.size(), done + 1));
}

TEST_P(MultiFile, ACrashAtAnyStepOfTheCommitLeavesAllOrNothing) { CrashAtEveryStep(); }

// Files whose names take nearly all of the 255 bytes a path can have here: the commit
// marker, which sits beside the coordinator, must still have a name the system takes.
class LongNames : public MultiFile {
 protected:
  LongNames() { pathLength_ = 254; }
};

TEST_P(LongNames, CommitAndRecoverAllOrNothing) {
  ASSERT_EQ(files_[0].size(), 254u);
  CrashAtEveryStep();
}

INSTANTIATE_TEST_SUITE_P(Files, LongNames, ::testing::Values(2));

// A record changed several times in one transaction is put back as it stood before the
// transaction's first change of it, not as an intermediate state: updated twice, updated
// then deleted, inserted then changed and deleted again.
TEST_P(MultiFile, ACrashAfterEveryFileCommittedPutsBackEachRecordAsBeforeItsFirstChange) {
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> pos = OpenAll(s);
              const std::string lastFile = std::to_string(GetParam() + 1);  // every file committed, no marker
              setenv("BTRIEVE_COMMIT_FAULT", lastFile.c_str(), 1);
              Pos none;
              if (s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(3);
              for (Pos& p : pos) {
                std::string rec, key = "counter ";
                if (s.Insert(p, "t0001   xxxx")) _exit(4);
                std::string upd = "t0001   yyyy";
                key = "t0001   ";
                if (s.Call(ops::kUpdate, p, upd, key, 0) || s.Simple(ops::kDelete, p)) _exit(5);
                key = "counter ";
                if (s.Get(ops::kGetEqual, p, rec, key, 0)) _exit(6);
                for (const char* value : {"counter 0001", "counter 0002"}) {
                  upd = value;
                  if (s.Call(ops::kUpdate, p, upd, key, 0)) _exit(7);
                }
                key = "t0000   ";
                if (s.Get(ops::kGetEqual, p, rec, key, 0)) _exit(8);
                upd = "t0000   zzzz";
                if (s.Call(ops::kUpdate, p, upd, key, 0) || s.Simple(ops::kDelete, p)) _exit(9);
              }
              s.Simple(ops::kEndTransaction, none);
              _exit(10);
            }),
            99);
  Station fresh;
  for (const std::string& f : files_) {
    Pos p;
    ASSERT_EQ(fresh.Open(p, f), 0);
    EXPECT_EQ(Scan(fresh, p, -1), (std::vector<std::string>{"counter 0000", "t0000   xxxx"})) << f;
    EXPECT_EQ(fresh.RecordCount(p), 2u);
    fresh.Close(p);
  }
}

// A transaction whose old records run to several megabytes per file (its undo rows take
// more than one row per file), killed after every file committed: each file is put back
// whole, record by record.
TEST_F(EngineTest, ALargeTransactionIsPutBackWholeAfterACrashBeforeItsCommitPoint) {
  constexpr int kRecords = 1200;
  constexpr size_t kLength = 2000;
  auto record = [&](int i, char fill) {
    char key[16];
    std::snprintf(key, sizeof key, "r%05d  ", i);
    return std::string(key, 8) + std::string(kLength - 8, fill);
  };
  const std::vector<std::string> files = {Path("big0.dat"), Path("big1.dat")};
  std::vector<std::string> before;
  for (int i = 0; i < kRecords; ++i) before.push_back(record(i, 'a'));
  Station s;
  for (const std::string& f : files) {
    ASSERT_EQ(s.Create(f, CreateRecord(kLength, {{{1, 8, kKeyModifiable}}})), 0);
    Pos p;
    ASSERT_EQ(s.Open(p, f), 0);
    for (const std::string& r : before) ASSERT_EQ(s.Insert(p, r), 0);
    ASSERT_EQ(s.Close(p), 0);
  }
  WBTRVSTOP();
  const pid_t pid = fork();
  if (pid == 0) {
    Station t;
    std::vector<Pos> pos(files.size());
    for (size_t i = 0; i < files.size(); ++i)
      if (t.Open(pos[i], files[i])) _exit(2);
    setenv("BTRIEVE_COMMIT_FAULT", "3", 1);  // both files committed, no marker
    Pos none;
    if (t.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(3);
    for (Pos& p : pos) {
      for (int i = 0; i < kRecords; ++i) {
        std::string rec, key = record(i, 'a').substr(0, 8), upd = record(i, 'b');
        if (t.Get(ops::kGetEqual, p, rec, key, 0)) _exit(4);
        if (i % 10 == 0 ? t.Simple(ops::kDelete, p) : t.Call(ops::kUpdate, p, upd, key, 0)) _exit(5);
      }
      for (int i = kRecords; i < kRecords + 100; ++i)
        if (t.Insert(p, record(i, 'c'))) _exit(6);
    }
    t.Simple(ops::kEndTransaction, none);
    _exit(10);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 99);
  for (const std::string& f : files) {
    Pos p;
    ASSERT_EQ(process_.Open(p, f), 0);
    EXPECT_TRUE(Scan(process_, p, -1) == before) << f << " is not as before the transaction";
    EXPECT_EQ(process_.RecordCount(p), static_cast<uint32_t>(kRecords));
    process_.Close(p);
  }
}

// A client that had the files open before a committer died half-way writes on top of
// what the dead commit left: the interrupted transaction is undone first, or a later
// recovery would put back old records over the client's committed work (here: clash
// with a unique value the client re-used, and leave the file unopenable).
TEST_P(MultiFile, AWriterThatOpenedBeforeTheCrashWritesOnARecoveredFile) {
  Station early(7);
  std::vector<Pos> pos = OpenAll(early);
  std::string rec, key = "counter ";
  ASSERT_EQ(early.Get(ops::kGetEqual, pos[0], rec, key, 0), 0);  // read before the crash
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> mine = OpenAll(s);
              setenv("BTRIEVE_COMMIT_FAULT", "2", 1);  // the first file committed, no marker
              if (!Transaction(s, mine, 1)) _exit(3);
            }),
            99);
  std::string upd = "counter 0077";
  {
    // While the committer still runs (its commit lock held) the file takes no writes.
    const int lock = HoldCommitLock(files_[0]);
    EXPECT_EQ(early.Call(ops::kUpdate, pos[0], upd, key, 0), kFileLocked);
    ::close(lock);
  }
  // The record read before the crash is the one the recovery puts back.
  upd = "counter 0077";
  ASSERT_EQ(early.Call(ops::kUpdate, pos[0], upd, key, 0), 0);
  early.Insert(pos[0], "t0000   pppp");  // taken again, unless the dead commit still shows
  Station fresh;
  Pos p;
  ASSERT_EQ(fresh.Open(p, files_[0]), 0);
  EXPECT_EQ(Scan(fresh, p, 0), (std::vector<std::string>{"counter 0077", "t0000   xxxx"}));
  EXPECT_EQ(early.RecordCount(pos[0]), 2u);
  for (Pos& q : pos) early.Close(q);
}

// A reader that had the files open before a committer died half-way sees the state
// before the dead commit, by key and in physical order, on every file, without writing
// or opening again first.
TEST_P(MultiFile, AReaderThatOpenedBeforeTheCrashSeesNoHalfCommit) {
  Station early(7);
  std::vector<Pos> pos = OpenAll(early);
  std::string rec, key = "counter ";
  ASSERT_EQ(early.Get(ops::kGetEqual, pos[0], rec, key, 0), 0);  // a read before the crash
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> mine = OpenAll(s);
              setenv("BTRIEVE_COMMIT_FAULT", "2", 1);  // the first file committed, no marker
              if (!Transaction(s, mine, 1)) _exit(3);
            }),
            99);
  key = "counter ";
  ASSERT_EQ(early.Get(ops::kGetEqual, pos[0], rec, key, 0), 0);
  EXPECT_EQ(rec, "counter 0000");
  key = "t0001   ";
  EXPECT_EQ(early.Get(ops::kGetEqual, pos[0], rec, key, 0), 4);
  for (size_t i = 0; i < pos.size(); ++i)
    EXPECT_EQ(Scan(early, pos[i], -1), (std::vector<std::string>{"counter 0000", "t0000   xxxx"})) << files_[i];
  for (Pos& q : pos) early.Close(q);
}

// The same for the record count Stat gives, asked before any read.
TEST_P(MultiFile, AStatAfterTheCrashCountsNoHalfCommit) {
  Station early(7);
  std::vector<Pos> pos = OpenAll(early);
  ASSERT_EQ(early.RecordCount(pos[0]), 2u);
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> mine = OpenAll(s);
              setenv("BTRIEVE_COMMIT_FAULT", "2", 1);  // the first file committed, no marker
              Pos none;
              if (s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(3);
              for (Pos& p : mine)
                if (s.Insert(p, "extra   xxxx")) _exit(3);
              s.Simple(ops::kEndTransaction, none);
            }),
            99);
  EXPECT_EQ(early.RecordCount(pos[0]), 2u);
  for (Pos& q : pos) early.Close(q);
}

// A committer that named its files relative to its working directory dies once its
// commit point is passed; a process working elsewhere, opening them by full path, must
// still find the commit's lock and marker (and so keep the commit).
TEST_P(MultiFile, ACommitByRelativeNamesRecoversFromAnyDirectory) {
  ASSERT_EQ(InChild([&] {
              if (::chdir(dir_.c_str()) != 0) _exit(4);
              Station s;
              std::vector<Pos> pos(files_.size());
              for (size_t i = 0; i < files_.size(); ++i)
                if (s.Open(pos[i], files_[i].substr(dir_.size() + 1))) _exit(2);
              setenv("BTRIEVE_COMMIT_FAULT", std::to_string(CommitPoint()).c_str(), 1);
              if (!Transaction(s, pos, 1)) _exit(3);
            }),
            99);
  EXPECT_EQ(States(), std::vector<int>(files_.size(), 1));
}

TEST_P(MultiFile, ACrashDuringRecoveryIsRecoveredToo) {
  const int n = GetParam();
  // Crash after half the files committed: the committed half must be undone.
  const int commitStep = 1 + n / 2 + 1;
  for (int recoveryStep = 1; recoveryStep <= 6; ++recoveryStep) {
    const int before = States()[0];
    ASSERT_EQ(InChild([&] {
                Station s;
                std::vector<Pos> pos = OpenAll(s);
                setenv("BTRIEVE_COMMIT_FAULT", std::to_string(commitStep).c_str(), 1);
                Transaction(s, pos, before + 1);
              }),
              99);
    // A recovering process dies in the middle of putting a file back.
    InChild([&] {
      setenv("BTRIEVE_RECOVERY_FAULT", std::to_string(recoveryStep).c_str(), 1);
      Station s;
      std::vector<Pos> pos(files_.size());
      for (size_t i = 0; i < files_.size(); ++i) s.Open(pos[i], files_[i]);
    });
    EXPECT_EQ(States(), std::vector<int>(files_.size(), before)) << "recovery crash at " << recoveryStep;
  }
  // And the files go on taking transactions.
  const int now = States()[0];
  ASSERT_EQ(InChild([&] {
              Station s;
              std::vector<Pos> pos = OpenAll(s);
              if (!Transaction(s, pos, now + 1)) _exit(3);
            }),
            0);
  EXPECT_EQ(States(), std::vector<int>(files_.size(), now + 1));
}

TEST_P(MultiFile, KillAtRandomMomentsLeavesAllOrNothing) {
  std::mt19937 rng(GetParam());
  for (int round = 0; round < 8; ++round) {
    int up[2];
    ASSERT_EQ(pipe(up), 0);
    const int start = States()[0];
    ASSERT_GE(start, 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(up[0]);
      Station s;
      std::vector<Pos> pos = OpenAll(s);
      for (int i = start + 1;; ++i) {
        if (!Transaction(s, pos, i)) _exit(3);
        (void)!write(up[1], "c", 1);
      }
    }
    close(up[1]);
    char c;
    ASSERT_EQ(read(up[0], &c, 1), 1) << "child committed nothing";
    usleep(std::uniform_int_distribution<int>(0, 30000)(rng));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    int reported = 1;
    while (read(up[0], &c, 1) == 1) ++reported;
    close(up[0]);
    const std::vector<int> states = States();
    std::string shown;
    for (int v : states) shown += std::to_string(v) + " ";
    ASSERT_EQ(std::set<int>(states.begin(), states.end()).size(), 1u) << "round " << round << ": " << shown;
    EXPECT_GE(states[0], start + reported) << "a reported commit was lost";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MultiFile, ::testing::Values(3, 20));

}  // namespace
}  // namespace enginetest
