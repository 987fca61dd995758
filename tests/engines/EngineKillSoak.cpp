// Several processes commit transactions over several record files while one of them is
// killed (SIGKILL) every 0.05-1.2 s and started again. Each transaction adds 1 to the
// counter record of every file it takes part in (at times writing it twice) and inserts
// one record named by the transaction there; each worker keeps a journal of what it began and what the engine
// answered. After each round every worker is killed and the files are checked against
// the journals exactly: a transaction the engine reported committed is in every one of
// its files, one it reported failed or aborted is in none, the one in flight at a kill
// is in all of its files or in none, and every counter equals the number of transaction
// records in its file. No worker may ever get an I/O error (status 2) from an open or
// any other call.
//
//   EngineKillSoak [--seconds=N] [--round=N] [--workers=N] [--files=N] [--seed=N]
//                  [--dir=PATH] [--keep]
//
// Exit status 0 when every check of every round held. ctest runs a short round; the
// soak is the same program run for minutes (see engines/btrieve/README.md).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engines/btrieve/BtrLayout.h"
#include "tests/engines/EngineFixture.h"

namespace {

using enginetest::Pos;
using enginetest::Station;

constexpr size_t kRecordLength = 24;
constexpr size_t kKeyLength = 12;
const std::string kCounterKey = "counter     ";

// Worker exit codes; a killed worker has none.
constexpr int kIoErrorExit = 3;  // some call answered 2
constexpr int kFaultExit = 4;    // some call answered a status no worker expects

struct Options {
  int seconds = 10;
  int round = 0;  // seconds per round; 0: one round
  int workers = 3;
  int files = 4;
  unsigned seed = 1;
  std::string dir;
  bool keep = false;
};

std::string FilePath(const Options& o, int i) { return o.dir + "/f" + std::to_string(i) + ".dat"; }
std::string JournalPath(const Options& o, int w) { return o.dir + "/journal-" + std::to_string(w) + ".txt"; }

std::string Record(const std::string& key, const std::string& body) {
  std::string r = key + body;
  r.resize(kRecordLength, ' ');
  return r;
}

// ---------------------------------------------------------------- worker

class Journal {
 public:
  explicit Journal(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~Journal() { ::close(fd_); }
  // One line, one write: a kill leaves it whole or absent.
  void Line(const std::string& s) {
    const std::string line = s + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(kFaultExit);
  }

 private:
  int fd_;
};

// Ends the worker when `st` is no status a worker meets in normal contention.
void Require(Journal& j, const char* what, int16_t st, std::initializer_list<int16_t> allowed) {
  for (int16_t a : allowed)
    if (st == a) return;
  j.Line(std::string("E ") + what + " " + std::to_string(st));
  ::_exit(st == btrieve::kIoError ? kIoErrorExit : kFaultExit);
}

void Pause(std::mt19937& rng, int maxMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, maxMs)(rng)));
}

// How a transaction reads its counters: with a lock bias, under the transaction's own
// bias, in an exclusive transaction, or without any lock (its update then meets 80 when
// another client changed the counter since).
struct Mode {
  uint16_t begin;
  uint16_t readBias;
};
constexpr Mode kModes[] = {{1019, 100}, {1419, 0}, {19, 0}, {1019, 0}};

[[noreturn]] void Work(const Options& o, int worker, int generation) {
  Journal journal(JournalPath(o, worker));
  std::mt19937 rng(o.seed * 7919u + static_cast<unsigned>(worker) * 104729u + static_cast<unsigned>(generation));
  Station s;
  std::vector<Pos> pos(static_cast<size_t>(o.files));
  for (int i = 0; i < o.files; ++i) {
    int16_t st;
    while ((st = s.Open(pos[static_cast<size_t>(i)], FilePath(o, i))) == btrieve::kFileLocked ||
           st == btrieve::kRecordLocked)
      Pause(rng, 20);
    Require(journal, "open", st, {0});
  }
  Pos none;
  for (uint32_t seq = 0;; ++seq) {
    char id[kKeyLength + 1];
    std::snprintf(id, sizeof id, "%1d%03x%08x", worker, generation & 0xFFF, seq);
    // Mostly two or more files, so that most commits are multi-file ones.
    std::vector<int> files;
    while (files.empty()) {
      for (int i = 0; i < o.files; ++i)
        if (rng() % 3 != 0) files.push_back(i);
    }
    const Mode mode = kModes[rng() % std::size(kModes)];
    // Any order (and so any coordinator) where a refused lock ends the transaction; one
    // order where locks are waited for, so that waiters never wait on each other in a ring.
    if (mode.readBias != 100) std::shuffle(files.begin(), files.end(), rng);
    unsigned mask = 0;
    for (int f : files) mask |= 1u << f;
    int16_t st = s.Simple(mode.begin, none);
    Require(journal, "begin", st, {0});
    for (int f : files) {
      Pos& p = pos[static_cast<size_t>(f)];
      std::string rec, key = kCounterKey;
      st = s.Get(static_cast<uint16_t>(5 + mode.readBias), p, rec, key, 0, kRecordLength);
      if (st) break;
      const long long value = std::atoll(rec.substr(kKeyLength).c_str());
      std::string upd = Record(kCounterKey, std::to_string(value + 1)), k;
      st = s.Call(btrieve::ops::kUpdate, p, upd, k, 0);
      if (st) break;
      // Half the time the counter is written once more, read again first or not: a write's
      // second change of a record that keeps its keys and size goes over the old bytes in
      // place, and a read by the key inside that write reads through the same handle.
      if (rng() % 2) {
        if (rng() % 2) {
          key = kCounterKey;
          st = s.Get(5, p, rec, key, 0, kRecordLength);
          if (st) break;
        }
        upd = Record(kCounterKey, std::to_string(value + 1));
        st = s.Call(btrieve::ops::kUpdate, p, upd, k, 0);
        if (st) break;
      }
      st = s.Insert(p, Record(id, "t"));
      if (st) break;
    }
    if (st) {
      Require(journal, "change", st, {btrieve::kConflict, btrieve::kRecordLocked, btrieve::kFileLocked});
      Require(journal, "abort", s.Simple(btrieve::ops::kAbortTransaction, none), {0});
      journal.Line(std::string("A ") + id + " " + std::to_string(st) + " " + std::to_string(mode.begin + mode.readBias));
      Pause(rng, 5);
      continue;
    }
    journal.Line(std::string("B ") + id + " " + std::to_string(mask));
    st = s.Simple(btrieve::ops::kEndTransaction, none);
    if (st == 0) {
      journal.Line(std::string("C ") + id);
    } else {
      Require(journal, "end", st, {btrieve::kFileLocked, btrieve::kRecordLocked});
      journal.Line(std::string("F ") + id + " " + std::to_string(st));
    }
  }
}

// ---------------------------------------------------------------- checker

struct Txn {
  unsigned mask = 0;
  char state = 'B';  // B in flight, C committed, F failed, A aborted
};

struct Tally {
  long kills = 0;
  long committed = 0, inFlightPresent = 0, inFlightAbsent = 0;
  long lost = 0, doubled = 0, split = 0, stray = 0;
  long ioErrors = 0, faults = 0;
  bool Clean() const { return lost == 0 && doubled == 0 && split == 0 && stray == 0 && ioErrors == 0 && faults == 0; }
};

// Reads the journals; worker failures (E lines) are counted into `t`.
std::map<std::string, Txn> ReadJournals(const Options& o, Tally& t) {
  std::map<std::string, Txn> txns;
  for (int w = 0; w < o.workers; ++w) {
    std::ifstream in(JournalPath(o, w));
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      std::string kind, id;
      ls >> kind >> id;
      if (kind == "B") {
        ls >> txns[id].mask;
      } else if (kind == "C" || kind == "F" || kind == "A") {
        txns[id].state = kind[0];
      } else if (kind == "E") {
        int st = 0;
        ls >> st;
        (st == btrieve::kIoError ? t.ioErrors : t.faults) += 1;
        std::fprintf(stderr, "worker %d failed: %s\n", w, line.c_str());
      }
    }
  }
  return txns;
}

bool Check(const Options& o, Tally& t) {
  std::map<std::string, Txn> txns = ReadJournals(o, t);
  std::vector<std::set<std::string>> present(static_cast<size_t>(o.files));
  Station s;
  for (int i = 0; i < o.files; ++i) {
    Pos p;
    const int16_t st = s.Open(p, FilePath(o, i));
    if (st) {
      std::fprintf(stderr, "checker: open of %s gave %d\n", FilePath(o, i).c_str(), st);
      ++t.faults;
      continue;
    }
    long long counter = -1;
    std::string rec, key;
    for (int16_t r = s.Get(btrieve::ops::kGetFirst, p, rec, key, 0, kRecordLength); r == 0; r = s.Get(btrieve::ops::kGetNext, p, rec, key, 0, kRecordLength)) {
      const std::string k = rec.substr(0, kKeyLength);
      if (k == kCounterKey) counter = std::atoll(rec.substr(kKeyLength).c_str());
      else present[static_cast<size_t>(i)].insert(k);
    }
    s.Close(p);
    const long long records = static_cast<long long>(present[static_cast<size_t>(i)].size());
    if (counter > records) t.doubled += counter - records;
    if (counter < records) t.lost += records - counter;
    if (counter != records)
      std::fprintf(stderr, "f%d: counter %lld, %lld transaction records\n", i, counter, records);
  }
  WBTRVSTOP();  // the next round forks workers from a process without open files
  for (int i = 0; i < o.files; ++i) {
    for (const std::string& id : present[static_cast<size_t>(i)]) {
      auto it = txns.find(id);
      if (it == txns.end() || !(it->second.mask & (1u << i))) {
        std::fprintf(stderr, "f%d: record of a transaction that never began there: %s\n", i, id.c_str());
        ++t.stray;
      }
    }
  }
  for (const auto& [id, txn] : txns) {
    if (txn.mask == 0) continue;  // ended before it began a commit
    int in = 0, of = 0;
    for (int i = 0; i < o.files; ++i) {
      if (!(txn.mask & (1u << i))) continue;
      ++of;
      in += present[static_cast<size_t>(i)].count(id) ? 1 : 0;
    }
    if (in != 0 && in != of) {
      std::fprintf(stderr, "transaction %s is in %d of its %d files\n", id.c_str(), in, of);
      ++t.split;
    } else if (txn.state == 'C') {
      if (in == 0) {
        std::fprintf(stderr, "committed transaction %s is in none of its files\n", id.c_str());
        ++t.lost;
      } else {
        ++t.committed;
      }
    } else if (txn.state == 'F' || txn.state == 'A') {
      if (in) {
        std::fprintf(stderr, "transaction %s reported %c is in its files\n", id.c_str(), txn.state);
        ++t.doubled;
      }
    } else {
      (in ? t.inFlightPresent : t.inFlightAbsent) += 1;
    }
  }
  // Each kill leaves at most one transaction of its worker in flight.
  if (t.inFlightPresent + t.inFlightAbsent > t.kills) {
    std::fprintf(stderr, "%ld transactions in flight after %ld kills\n", t.inFlightPresent + t.inFlightAbsent,
                 t.kills);
    ++t.faults;
  }
  return t.Clean();
}

// ---------------------------------------------------------------- driver

struct Worker {
  pid_t pid = -1;
  int generation = 0;
};

void StartWorker(const Options& o, int w, Worker& worker) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // no worker outlives a soak that was stopped
    if (::getppid() != parent) ::_exit(kFaultExit);
    Work(o, w, worker.generation);
  }
  worker.pid = pid;
  ++worker.generation;
}

long gKills = 0;
long gWorkerFaults = 0;  // workers that ended in a way their journal does not tell

// Reaps a worker that ended. One that ended by itself failed: with exit code 3 or 4 its
// journal says why (and is counted from there), any other way is counted here.
void Reaped(int status, bool killed) {
  if (killed && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return;
  if (WIFEXITED(status) && (WEXITSTATUS(status) == kIoErrorExit || WEXITSTATUS(status) == kFaultExit)) return;
  std::fprintf(stderr, "worker ended with wait status %d\n", status);
  ++gWorkerFaults;
}

void KillWorker(Worker& worker) {
  ::kill(worker.pid, SIGKILL);
  int status = 0;
  ::waitpid(worker.pid, &status, 0);
  ++gKills;
  Reaped(status, true);
}

bool Setup(const Options& o) {
  Station s;
  for (int i = 0; i < o.files; ++i) {
    if (s.Create(FilePath(o, i), enginetest::CreateRecord(kRecordLength, {{{1, kKeyLength, btrieve::kKeyModifiable}}})))
      return false;
    Pos p;
    if (s.Open(p, FilePath(o, i)) || s.Insert(p, Record(kCounterKey, "0")) || s.Close(p)) return false;
  }
  WBTRVSTOP();
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      const size_t n = std::strlen(name);
      return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
    };
    if (const char* v = value("--seconds=")) o.seconds = std::atoi(v);
    else if (const char* v = value("--round=")) o.round = std::atoi(v);
    else if (const char* v = value("--workers=")) o.workers = std::atoi(v);
    else if (const char* v = value("--files=")) o.files = std::atoi(v);
    else if (const char* v = value("--seed=")) o.seed = static_cast<unsigned>(std::atoi(v));
    else if (const char* v = value("--dir=")) o.dir = v;
    else if (a == "--keep") o.keep = true;
    else return false;
  }
  return o.seconds > 0 && o.workers > 0 && o.files > 0 && o.files <= 16;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: EngineKillSoak [--seconds=N] [--round=N] [--workers=N] [--files=N] [--seed=N] [--dir=PATH] "
                 "[--keep]\n");
    return 2;
  }
  bool ownDir = false;
  if (o.dir.empty()) {
    char tmpl[] = "/tmp/enginesoak-XXXXXX";
    if (!::mkdtemp(tmpl)) return 2;
    o.dir = tmpl;
    ownDir = true;
  } else {
    std::filesystem::create_directories(o.dir);
  }
  if (!Setup(o)) {
    std::fprintf(stderr, "cannot create the files in %s\n", o.dir.c_str());
    return 2;
  }
  const int round = o.round > 0 ? std::min(o.round, o.seconds) : o.seconds;
  std::mt19937 rng(o.seed);
  std::vector<Worker> workers(static_cast<size_t>(o.workers));
  Tally total;
  bool clean = true;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (int r = 1; elapsed() < o.seconds; ++r) {
    for (int w = 0; w < o.workers; ++w) StartWorker(o, w, workers[static_cast<size_t>(w)]);
    const double roundEnd = std::min<double>(o.seconds, elapsed() + round);
    while (elapsed() < roundEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1200)(rng)));
      // A worker that ended by itself failed; it is started again.
      for (int w = 0; w < o.workers; ++w) {
        Worker& worker = workers[static_cast<size_t>(w)];
        int status = 0;
        if (::waitpid(worker.pid, &status, WNOHANG) == worker.pid) {
          Reaped(status, false);
          StartWorker(o, w, worker);
        }
      }
      const int w = static_cast<int>(rng() % static_cast<unsigned>(o.workers));
      KillWorker(workers[static_cast<size_t>(w)]);
      StartWorker(o, w, workers[static_cast<size_t>(w)]);
    }
    for (Worker& worker : workers) KillWorker(worker);
    // Each round checks everything from the start, the journals included.
    Tally t;
    t.kills = gKills;
    t.faults = gWorkerFaults;
    const bool ok = Check(o, t);
    clean = clean && ok;
    total = t;
    std::printf("round %d at %.0f s: %ld kills, %ld committed, in flight at a kill %ld kept / %ld gone; "
                "lost %ld, doubled %ld, split %ld, stray %ld, I/O errors %ld, other faults %ld%s\n",
                r, elapsed(), t.kills, t.committed, t.inFlightPresent, t.inFlightAbsent, t.lost, t.doubled,
                t.split, t.stray, t.ioErrors, t.faults, ok ? "" : "  FAILED");
    std::fflush(stdout);
  }
  if (ownDir && !o.keep) std::filesystem::remove_all(o.dir);
  else std::printf("files and journals kept in %s\n", o.dir.c_str());
  return clean && total.committed > 0 ? 0 : 1;
}
