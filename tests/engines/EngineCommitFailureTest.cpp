// A transaction over three files whose commit fails at one of them for want of room (a file
// size limit, a full file system) is undone before End Transaction returns: the files read
// as before it, no undo rows or marker stay behind, and the caller hears of it once. Where
// the undo itself finds no room, its rows stay and every reader still sees the files as
// before the transaction.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

constexpr int kFiles = 3;
constexpr uint16_t kRecordLength = 1000;
// The failing file's share of the transaction: far more than the limit lets its log take,
// while the other files' changes (and their undo) stay well inside it.
constexpr int kBigInserts = 150;
constexpr rlim_t kLimit = 100 * 1024;

// "f<i>.dat", built by appending (GCC 12's -Wrestrict misreads a literal + a number here).
std::string FileName(int i) {
  std::string name = "f";
  name += std::to_string(i);
  name += ".dat";
  return name;
}

std::string Counter(int n) { return Rec("counter " + std::to_string(n), kRecordLength); }

// Creates the files, each holding its counter at 0.
int16_t CreateFiles(const std::vector<std::string>& files) {
  Station s;
  int16_t st = kOk;
  for (size_t i = 0; i < files.size() && st == kOk; ++i) {
    Pos p;
    st = s.Create(files[i], CreateRecord(kRecordLength, {{{1, 8, 0}}}));
    if (st == kOk) st = s.Open(p, files[i]);
    if (st == kOk) st = s.Insert(p, Counter(0));
  }
  WBTRVSTOP();
  return st;
}

// Sets every counter to 1 and fills file `big` with records; the commit is not asked yet.
int16_t Change(Station& s, std::vector<Pos>& pos, const std::vector<std::string>& files, int big) {
  Pos none;
  if (int16_t st = s.Simple(ops::kBeginTransaction, none)) return st;
  for (size_t i = 0; i < files.size(); ++i) {
    if (int16_t st = s.Open(pos[i], files[i])) return st;
    std::string rec, key = "counter ";
    if (int16_t st = s.Get(ops::kGetEqual, pos[i], rec, key, 0)) return st;
    std::string update = Counter(1);
    if (int16_t st = s.Call(ops::kUpdate, pos[i], update, key, 0)) return st;
    for (int n = 0; static_cast<int>(i) == big && n < kBigInserts; ++n)
      if (int16_t st = s.Insert(pos[i], Rec("big " + std::to_string(n), kRecordLength))) return st;
  }
  return kOk;
}

// What a file holds, as one string: its records' first 12 bytes, in key order.
std::string Contents(Station& s, const std::string& file) {
  Pos p;
  const int16_t st = s.Open(p, file);
  if (st) return "open " + std::to_string(st);
  std::string out, rec, key;
  int16_t read = s.Get(ops::kGetFirst, p, rec, key, 0);
  for (; read == kOk; read = s.Get(ops::kGetNext, p, rec, key, 0)) out += rec.substr(0, 12) + "|";
  s.Close(p);
  return read == kEndOfFile ? out : out + "read " + std::to_string(read);
}

// Undo rows in a file, looked at without the engine (which would settle them).
int UndoRows(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_stmt* q = nullptr;
  int n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT count(*) FROM mrv_undo", -1, &q, nullptr) == SQLITE_OK &&
      sqlite3_step(q) == SQLITE_ROW)
    n = sqlite3_column_int(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return n;
}

// Commit markers, and the temporary files they are written under, in `dir`.
int MarkerFiles(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) n += std::string(e->d_name).find(".commit") != std::string::npos;
  ::closedir(d);
  return n;
}

// Lowers the soft limit `resource` of the process `pid`.
template <typename Resource>  // an enumeration in glibc's C++ headers
void Limit(pid_t pid, Resource resource, rlim_t limit) {
  struct rlimit old;
  ASSERT_EQ(::prlimit(pid, resource, nullptr, &old), 0);
  const struct rlimit now{limit, old.rlim_max};
  ASSERT_EQ(::prlimit(pid, resource, &now, nullptr), 0);
}

const std::string kBefore = "counter 0   |";

class CommitFailure : public EngineTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (int i = 0; i < kFiles; ++i) files_.push_back(Path(FileName(i)));
    ASSERT_EQ(CreateFiles(files_), kOk);
  }
  void ExpectAsBefore(Station& s) {
    for (const std::string& f : files_) EXPECT_EQ(Contents(s, f), kBefore) << f;
  }
  // Undone by the committer itself: nothing left for a recovery, and read as before by a
  // client of another process.
  void ExpectUndoneAtOnce() {
    for (const std::string& f : files_) EXPECT_EQ(UndoRows(f), 0) << f;
    EXPECT_EQ(MarkerFiles(dir_), 0);
    Station other(3);
    ExpectAsBefore(other);
  }
  std::vector<std::string> files_;
};
class CommitFileSizeLimit : public CommitFailure {};
class CommitUndoWithoutRoom : public CommitFailure {};
class CommitUnsyncedLog : public CommitFailure {};

std::string FailingName(const ::testing::TestParamInfo<int>& info) {
  return info.param == kFiles ? std::string("Marker") : "File" + std::to_string(info.param);
}

// The log of the failing file outgrows the limit; the files committed before it are put
// back at once.
TEST_P(CommitFileSizeLimit, ACommitThatOutgrowsTheFileSizeLimitIsUndoneBeforeItReturns) {
  const int failing = GetParam();
  Child committer;
  committer.Start([&](int up, int down) {
    ::signal(SIGXFSZ, SIG_IGN);
    Station s;
    std::vector<Pos> pos(files_.size());
    if (Change(s, pos, files_, failing)) _exit(3);
    struct rlimit limit{kLimit, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Pos none;
    Say(up, std::to_string(s.Simple(ops::kEndTransaction, none)));
    Await(down);
    // Heard once: the transaction is over, and the files serve this process as before.
    Say(up, std::to_string(s.Simple(ops::kAbortTransaction, none)));
    std::string seen;
    for (const std::string& f : files_) seen += Contents(s, f);
    Say(up, seen);
  });
  EXPECT_EQ(committer.Line(), std::to_string(kIoError));
  ExpectUndoneAtOnce();  // looked at while the committer still runs
  committer.Tell();
  EXPECT_EQ(committer.Line(), std::to_string(kNoTransaction));
  EXPECT_EQ(committer.Line(), kBefore + kBefore + kBefore);
  EXPECT_EQ(committer.Wait(), 0);
}

// The limit drops to next to nothing while the committer is held after committing the
// files before the failing one: their undo finds no room either. Its rows stay, with no
// marker, so every other client reads the files as before the transaction, and the
// committer's own clients do so once there is room again.
TEST_P(CommitUndoWithoutRoom, AnUndoWithoutRoomLeavesTheFilesReadingAsBefore) {
  const int failing = GetParam();
  Child committer;
  committer.Start(
      [&](int up, int down) {
        ::signal(SIGXFSZ, SIG_IGN);
        Station s;
        std::vector<Pos> pos(files_.size());
        if (Change(s, pos, files_, -1)) _exit(3);
        Say(up, std::to_string(::getpid()));
        Pos none;
        Say(up, std::to_string(s.Simple(ops::kEndTransaction, none)));
        // The committer's own client, whose connection wrote the rows that stayed, must not
        // read the transaction either; with no room to settle it, the read fails instead.
        Say(up, Contents(s, files_[0]));
        Await(down);
        struct rlimit none_{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none_);
        Station client(7);
        std::string seen;
        for (const std::string& f : files_) seen += Contents(client, f);
        Say(up, seen);
      },
      "file-committed:" + std::to_string(failing));
  const pid_t pid = std::stoi(committer.Line());
  ASSERT_TRUE(committer.Held());
  Limit(pid, RLIMIT_FSIZE, 4096);
  committer.Resume();
  EXPECT_EQ(committer.Line(), std::to_string(kIoError));
  const std::string ownRead = committer.Line();
  EXPECT_EQ(ownRead.find("counter 1"), std::string::npos) << ownRead;
  EXPECT_TRUE(ownRead.rfind("read ", 0) == 0 || ownRead.rfind("open ", 0) == 0) << ownRead;
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(UndoRows(files_[i]) > 0, i < failing) << "file " << i << ": the undo did not fail as the test means";
  EXPECT_EQ(MarkerFiles(dir_), 0);
  Station other(3);
  ExpectAsBefore(other);
  for (const std::string& f : files_) EXPECT_EQ(UndoRows(f), 0) << f;
  committer.Tell();
  EXPECT_EQ(committer.Line(), kBefore + kBefore + kBefore);
  EXPECT_EQ(committer.Wait(), 0);
  WBTRVSTOP();
}

// The lowest descriptor `pid` leaves free: as its limit, no further file can be opened.
rlim_t LowestFreeDescriptor(pid_t pid) {
  rlim_t fd = 0;
  struct stat st;
  while (::stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &st) == 0) ++fd;
  return fd;
}

// The committer is held before file `failing` commits (after the last one, before its
// marker) and may open no more files: that file's commit goes through, but its log cannot be
// synced (or the marker written). The failing file holds the transaction too and is put
// back with the others.
TEST_P(CommitUnsyncedLog, AFileWhoseLogDidNotSyncIsPutBackWithTheOthers) {
  const int failing = GetParam();
  Child committer;
  committer.Start(
      [&](int up, int down) {
        Station s;
        std::vector<Pos> pos(files_.size());
        if (Change(s, pos, files_, -1)) _exit(3);
        Say(up, std::to_string(::getpid()));
        Pos none;
        const int16_t st = s.Simple(ops::kEndTransaction, none);
        struct rlimit old;
        ::getrlimit(RLIMIT_NOFILE, &old);
        const struct rlimit again{old.rlim_max, old.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &again);
        Say(up, std::to_string(st));
        Await(down);
      },
      failing == 0 ? "undo-written" : "file-committed:" + std::to_string(failing));
  const pid_t pid = std::stoi(committer.Line());
  ASSERT_TRUE(committer.Held());
  Limit(pid, RLIMIT_NOFILE, LowestFreeDescriptor(pid));
  committer.Resume();
  EXPECT_EQ(committer.Line(), std::to_string(kIoError));
  ExpectUndoneAtOnce();
  committer.Tell();
  EXPECT_EQ(committer.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(FailingFile, CommitFileSizeLimit, ::testing::Range(0, kFiles), FailingName);
// Only a file after the first has files committed before it.
INSTANTIATE_TEST_SUITE_P(FailingFile, CommitUndoWithoutRoom, ::testing::Range(1, kFiles), FailingName);
// The marker fails after every file committed.
INSTANTIATE_TEST_SUITE_P(FailingStep, CommitUnsyncedLog, ::testing::Range(0, kFiles + 1), FailingName);

// A real full file system: a small tmpfs of a mount namespace of the test's own, filled but
// for a little more room than the smaller files' changes take.
class CommitFullFileSystem : public EngineTest, public ::testing::WithParamInterface<int> {};

constexpr int kSkipped = 77;

TEST_P(CommitFullFileSystem, ACommitThatFillsTheDiskIsUndoneBeforeItReturns) {
  const int failing = GetParam();
  const std::string mount = Path("fs");
  ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=2m") != 0)
      _exit(kSkipped);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(mount + "/" + FileName(i));
    if (CreateFiles(files)) _exit(3);
    // The filler takes all but kLimit bytes.
    const int fd = ::open((mount + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    struct stat st;
    ::stat((mount + "/filler").c_str(), &st);
    if (::truncate((mount + "/filler").c_str(), st.st_size > static_cast<off_t>(kLimit) ? st.st_size - kLimit : 0))
      _exit(4);
    Station s;
    std::vector<Pos> pos(files.size());
    if (Change(s, pos, files, failing)) _exit(5);
    Pos none;
    if (s.Simple(ops::kEndTransaction, none) != 18) _exit(6);  // disk full
    for (const std::string& f : files)
      if (UndoRows(f) != 0) _exit(7);
    if (MarkerFiles(mount) != 0) _exit(8);
    // Read by another process while the disk is still full.
    const pid_t reader = ::fork();
    if (reader == 0) {
      Station r;
      for (const std::string& f : files)
        if (Contents(r, f) != kBefore) _exit(9);
      _exit(0);
    }
    int status = 0;
    ::waitpid(reader, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kSkipped) GTEST_SKIP() << "no tmpfs can be mounted here (needs a mount namespace)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed, numbered in the test";
}

INSTANTIATE_TEST_SUITE_P(FailingFile, CommitFullFileSystem, ::testing::Range(0, kFiles), FailingName);

// A change that runs out of room in the middle of a transaction (the transaction outgrew
// the page cache, whose pages then had no room in the log) makes SQLite undo the file's
// whole write on its own. What the transaction changed before is gone, so nothing of it
// may land later, in that file or in another one it changed: each further change of the
// transaction is refused, and End Transaction fails, leaving every file as before.
class UndoneInside : public EngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UndoneInside, AWriteUndoneByAFailureInsideATransactionLetsNothingOfItLand) {
  const bool twoFiles = GetParam();
  const std::string file = Path("spill.dat"), other = Path("other.dat");
  constexpr uint16_t kLength = 4000;
  {
    Station s;
    for (const std::string& f : {file, other}) {
      Pos p;
      ASSERT_EQ(s.Create(f, CreateRecord(kLength, {{{1, 8, 0}}})), 0);
      ASSERT_EQ(s.Open(p, f), 0);
      ASSERT_EQ(s.Insert(p, Rec("before", kLength)), 0);
      ASSERT_EQ(s.Close(p), 0);
    }
  }
  WBTRVSTOP();  // the child starts from a process without open files
  Child writer;
  writer.Start([&](int up, int) {
    ::signal(SIGXFSZ, SIG_IGN);
    Station s;
    Pos p, q, none;
    if (s.Open(p, file) || s.Open(q, other) || s.Simple(ops::kBeginTransaction + bias::kConcurrent, none)) _exit(3);
    if (twoFiles && s.Insert(q, Rec("in other", kLength))) _exit(4);
    // Room for a few megabytes of log, less than the page cache holds.
    struct rlimit limit{4 << 20, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int16_t st = kOk;
    int n = 0;
    while (st == kOk && n < 10000) st = s.Insert(p, Rec("in " + std::to_string(n++), kLength));
    Say(up, "failed " + std::to_string(st));
    Say(up, "after " + std::to_string(s.Insert(p, Rec("after", kLength))));
    Say(up, "end " + std::to_string(s.Simple(ops::kEndTransaction, none)));
  });
  EXPECT_NE(writer.Line(), "failed 0");
  EXPECT_EQ(writer.Line(), "after " + std::to_string(kIoError));
  EXPECT_EQ(writer.Line(), "end " + std::to_string(kIoError));
  EXPECT_EQ(writer.Wait(), 0);
  Station s;
  EXPECT_EQ(Contents(s, file), "before      |");
  EXPECT_EQ(Contents(s, other), "before      |");
  EXPECT_EQ(UndoRows(other), 0);
  // The stored record counts were not written from the undone transaction's view.
  Pos p;
  ASSERT_EQ(s.Open(p, file), 0);
  EXPECT_EQ(s.RecordCount(p), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, UndoneInside, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "TwoFiles" : "OneFile"); });

}  // namespace
}  // namespace enginetest
