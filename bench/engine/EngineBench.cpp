// The record engine through BTRCALL against the same work done directly on SQLite (one
// table, the same two indexes, prepared statements), on files of 100,000 and 1,000,000
// records with two keys. Each line runs once per size (or once per repetition); the
// ratio engine / direct of the medians is printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/BtrEngine.h"
#include "tools/CreateRecord.h"

namespace {

namespace ops = btrieve::ops;

constexpr size_t kRecordLength = 64;
constexpr int kBatch = 1000;         // inserts per transaction while loading
constexpr int kLookups = 100000;     // get-equal calls per size
constexpr int kGroups = 1000;        // distinct values of the duplicate key
constexpr int kStats = 1000;         // change + stat rounds per size

std::string gDir;
std::map<std::string, std::vector<double>> gSeconds;  // "<work>/<n>/<engine|direct>" -> seconds, by run

std::string KeyText(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "k%07d", i);
  return std::string(b, 8);
}

void MakeRecord(int i, uint8_t* rec) {
  std::memset(rec, 'x', kRecordLength);
  std::memcpy(rec, KeyText(i).data(), 8);
  const int32_t group = i % kGroups;
  std::memcpy(rec + 8, &group, 4);
}

std::vector<int> Shuffled(int n, unsigned seed) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), 0);
  std::shuffle(v.begin(), v.end(), std::mt19937(seed));
  return v;
}

// ---------------------------------------------------------------- engine side

struct EngineFile {
  uint8_t pos[btrieve::kPositionBlockSize] = {};
  uint8_t rec[kRecordLength];
  uint8_t key[255] = {};
  uint16_t len = 0;

  int16_t Call(uint16_t op, int8_t keyNumber = 0) {
    len = kRecordLength;
    return BTRCALL(op, pos, rec, &len, key, 255, keyNumber);
  }
  void Create(const std::string& path) {
    // key 0: 8-byte string at 1, unique; key 1: 4-byte integer at 9, duplicates.
    constexpr uint16_t kDuplicates = btrieve::kKeyModifiable | btrieve::kKeyDuplicates;
    std::string spec = btrtools::CreateRecord(
        kRecordLength,
        {{{1, 8, btrieve::kKeyModifiable}}, {{9, 4, kDuplicates, btrieve::kInteger}}});
    auto n = static_cast<uint16_t>(spec.size());
    uint8_t p[btrieve::kPositionBlockSize] = {};
    std::string name = path;
    name.push_back('\0');
    if (BTRCALL(ops::kCreate, p, spec.data(), &n, name.data(), 255, 0) != 0) std::abort();
    n = 0;
    if (BTRCALL(ops::kOpen, pos, nullptr, &n, name.data(), 255, 0) != 0) std::abort();
  }
  void Close() {
    uint16_t n = 0;
    BTRCALL(btrieve::ops::kClose, pos, nullptr, &n, nullptr, 0, 0);
  }
};

// ---------------------------------------------------------------- direct side

struct DirectFile {
  sqlite3* db = nullptr;
  sqlite3_stmt *insert = nullptr, *byKey = nullptr, *scan = nullptr, *del = nullptr;

  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  }
  sqlite3_stmt* Prep(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
    return s;
  }
  void Create(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    sqlite3_open(path.c_str(), &db);
    // The same settings as the engine's connections.
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192;"
         "PRAGMA mmap_size=268435456;"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, k0 BLOB NOT NULL, k1 INTEGER NOT NULL, data BLOB NOT NULL);"
         "CREATE UNIQUE INDEX t0 ON t(k0); CREATE INDEX t1 ON t(k1);");
    insert = Prep("INSERT INTO t(k0,k1,data) VALUES(?1,?2,?3)");
    byKey = Prep("SELECT id,data FROM t WHERE k0=?1");
    scan = Prep("SELECT data FROM t ORDER BY k0");
    del = Prep("DELETE FROM t WHERE id=?1");
  }
  void Insert(const uint8_t* rec) {
    int32_t group;
    std::memcpy(&group, rec + 8, 4);
    sqlite3_bind_blob(insert, 1, rec, 8, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, group);
    sqlite3_bind_blob(insert, 3, rec, kRecordLength, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  void Close() {
    for (sqlite3_stmt* s : {insert, byKey, scan, del}) sqlite3_finalize(s);
    sqlite3_close(db);
    insert = byKey = scan = del = nullptr;
    db = nullptr;
  }
  ~DirectFile() { Close(); }
};

struct World {
  EngineFile engine;
  DirectFile direct;
  std::string enginePath, directPath;
  bool filled[2] = {false, false};  // by side: direct, engine

  // An empty file again for the side about to be loaded, so that repetitions of the
  // insert line (--benchmark_repetitions) each load a file of their own.
  void Empty(bool onEngine) {
    if (!filled[onEngine]) return;
    if (onEngine) {
      engine.Close();
      engine.Create(enginePath);
    } else {
      direct.Close();
      direct.Create(directPath);
    }
  }
};
std::map<int, World*> gWorlds;

World& WorldFor(int n) {
  World*& w = gWorlds[n];
  if (!w) {
    w = new World;
    w->enginePath = gDir + "/engine" + std::to_string(n) + ".dat";
    w->directPath = gDir + "/direct" + std::to_string(n) + ".db";
    w->engine.Create(w->enginePath);
    w->direct.Create(w->directPath);
  }
  return *w;
}

// A transaction on whichever side is timed: the engine's (concurrent, as the programs
// begin theirs) or SQLite's own.
void Begin(World& w, bool engine) {
  if (!engine) return w.direct.Exec("BEGIN");
  if (w.engine.Call(ops::kBeginTransaction + btrieve::bias::kConcurrent) != 0) std::abort();
}

void Commit(World& w, bool engine) {
  if (!engine) return w.direct.Exec("COMMIT");
  if (w.engine.Call(ops::kEndTransaction) != 0) std::abort();
}

// The median of the repetitions (--benchmark_repetitions); 0 when the line did not run.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Record(benchmark::State& state, const std::string& work, bool engine, double seconds) {
  const std::string name = work + "/" + std::to_string(state.range(0)) + (engine ? "/engine" : "/direct");
  gSeconds[name].push_back(seconds);
  state.SetIterationTime(seconds);
}

template <typename F>
double Timed(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Work that leaves the files as it found them runs three times; the best time counts,
// which keeps other load on the machine out of the comparison.
constexpr int kRepeats = 3;
template <typename F>
double Best(F f) {
  double best = Timed(f);
  for (int i = 1; i < kRepeats; ++i) best = std::min(best, Timed(f));
  return best;
}

// ---------------------------------------------------------------- the work

void Insert(benchmark::State& state, bool engine) {
  const int n = static_cast<int>(state.range(0));
  World& w = WorldFor(n);
  const std::vector<int> order = Shuffled(n, 1);
  for (auto _ : state) {
    w.Empty(engine);
    w.filled[engine] = true;
    Record(state, "insert", engine, Timed([&] {
      for (int i = 0; i < n; i += kBatch) {
        Begin(w, engine);
        for (int j = i; j < std::min(n, i + kBatch); ++j) {
          MakeRecord(order[j], w.engine.rec);
          if (engine) {
            if (w.engine.Call(ops::kInsert) != 0) std::abort();
          } else {
            w.direct.Insert(w.engine.rec);
          }
        }
        Commit(w, engine);
      }
    }));
  }
}

void GetEqual(benchmark::State& state, bool engine) {
  const int n = static_cast<int>(state.range(0));
  World& w = WorldFor(n);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<std::string> keys;
  for (int i = 0; i < kLookups; ++i) keys.push_back(KeyText(pick(rng)));
  for (auto _ : state) {
    Record(state, "get-equal", engine, Best([&] {
      for (const std::string& k : keys) {
        if (engine) {
          std::memcpy(w.engine.key, k.data(), 8);
          if (w.engine.Call(ops::kGetEqual) != 0) std::abort();
        } else {
          sqlite3_stmt* s = w.direct.byKey;
          sqlite3_bind_blob(s, 1, k.data(), 8, SQLITE_STATIC);
          if (sqlite3_step(s) != SQLITE_ROW) std::abort();
          std::memcpy(w.engine.rec, sqlite3_column_blob(s, 1), kRecordLength);
          sqlite3_reset(s);
        }
      }
    }));
  }
}

void GetNext(benchmark::State& state, bool engine) {
  const int n = static_cast<int>(state.range(0));
  World& w = WorldFor(n);
  for (auto _ : state) {
    int count = 0;
    auto scan = [&] {
      if (engine) {
        for (int16_t st = w.engine.Call(ops::kGetFirst); st == 0;
             st = w.engine.Call(ops::kGetNext))
          ++count;
      } else {
        sqlite3_stmt* s = w.direct.scan;
        while (sqlite3_step(s) == SQLITE_ROW) {
          std::memcpy(w.engine.rec, sqlite3_column_blob(s, 0), kRecordLength);
          ++count;
        }
        sqlite3_reset(s);
      }
    };
    Record(state, "get-next", engine, Best([&] {
      count = 0;
      scan();
    }));
    if (count != n) std::abort();
  }
}

void Reinsert(benchmark::State& state, bool engine) {
  const int n = static_cast<int>(state.range(0));
  World& w = WorldFor(n);
  const std::vector<int> order = Shuffled(n, 3);
  const int m = n / 10;
  for (auto _ : state) {
    Record(state, "delete-reinsert-10%", engine, Best([&] {
      Begin(w, engine);
      for (int i = 0; i < m; ++i) {
        const std::string k = KeyText(order[i]);
        if (engine) {
          std::memcpy(w.engine.key, k.data(), 8);
          if (w.engine.Call(ops::kGetEqual) != 0 || w.engine.Call(ops::kDelete) != 0 ||
              w.engine.Call(ops::kInsert) != 0)
            std::abort();
        } else {
          sqlite3_stmt* s = w.direct.byKey;
          sqlite3_bind_blob(s, 1, k.data(), 8, SQLITE_STATIC);
          if (sqlite3_step(s) != SQLITE_ROW) std::abort();
          const int64_t id = sqlite3_column_int64(s, 0);
          std::memcpy(w.engine.rec, sqlite3_column_blob(s, 1), kRecordLength);
          sqlite3_reset(s);
          sqlite3_bind_int64(w.direct.del, 1, id);
          if (sqlite3_step(w.direct.del) != SQLITE_DONE) std::abort();
          sqlite3_reset(w.direct.del);
          w.direct.Insert(w.engine.rec);
        }
      }
      Commit(w, engine);
    }));
  }
}

// A record deleted and inserted again, then Stat, each on its own (as the record-file
// layer asks for the key count after a change); the direct side does the change alone,
// so the ratio shows what Stat adds.
void StatAfterChange(benchmark::State& state, bool engine) {
  const int n = static_cast<int>(state.range(0));
  World& w = WorldFor(n);
  const std::vector<int> order = Shuffled(n, 4);
  uint8_t stat[1920];
  for (auto _ : state) {
    Record(state, "change+stat", engine, Best([&] {
      for (int i = 0; i < kStats; ++i) {
        const std::string k = KeyText(order[i]);
        if (engine) {
          std::memcpy(w.engine.key, k.data(), 8);
          if (w.engine.Call(ops::kGetEqual) != 0 || w.engine.Call(ops::kDelete) != 0 ||
              w.engine.Call(ops::kInsert) != 0)
            std::abort();
          uint16_t len = sizeof stat;
          if (BTRCALL(ops::kStat, w.engine.pos, stat, &len, w.engine.key, 255, 0) != 0)
            std::abort();
        } else {
          sqlite3_stmt* s = w.direct.byKey;
          sqlite3_bind_blob(s, 1, k.data(), 8, SQLITE_STATIC);
          if (sqlite3_step(s) != SQLITE_ROW) std::abort();
          const int64_t id = sqlite3_column_int64(s, 0);
          std::memcpy(w.engine.rec, sqlite3_column_blob(s, 1), kRecordLength);
          sqlite3_reset(s);
          sqlite3_bind_int64(w.direct.del, 1, id);
          if (sqlite3_step(w.direct.del) != SQLITE_DONE) std::abort();
          sqlite3_reset(w.direct.del);
          w.direct.Insert(w.engine.rec);
        }
      }
    }));
  }
}

void Register(const char* name, void (*fn)(benchmark::State&, bool), const std::vector<int64_t>& sizes) {
  for (int64_t n : sizes) {
    for (bool engine : {true, false}) {
      benchmark::RegisterBenchmark((std::string(name) + (engine ? "/engine" : "/direct")).c_str(),
                                   [fn, engine](benchmark::State& s) { fn(s, engine); })
          ->Arg(n)
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes = {100000, 1000000};
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0)
      sizes = {std::atoll(argv[i] + 10)};
    else
      rest.push_back(argv[i]);
  }
  int restc = static_cast<int>(rest.size());
  char tmpl[] = "/tmp/enginebench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  WBTRVINIT("");
  // Each size runs its lines in order: the insert line builds the files the others use.
  for (int64_t n : sizes) {
    const std::vector<int64_t> one = {n};
    Register("insert", Insert, one);
    Register("get-equal", GetEqual, one);
    Register("get-next", GetNext, one);
    // Stat before the 10% line, so that line pays for keeping the counts as well.
    Register("change+stat", StatAfterChange, one);
    Register("delete-reinsert-10%", Reinsert, one);
  }
  benchmark::Initialize(&restc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-22s %10s %12s %12s %8s\n", "work", "records", "engine s", "direct s", "ratio");
  for (int64_t n : sizes) {
    for (const char* work : {"insert", "get-equal", "get-next", "change+stat", "delete-reinsert-10%"}) {
      const std::string base = std::string(work) + "/" + std::to_string(n);
      const double e = Median(gSeconds[base + "/engine"]), d = Median(gSeconds[base + "/direct"]);
      if (e > 0 && d > 0) std::printf("%-22s %10lld %12.3f %12.3f %8.2f\n", work, static_cast<long long>(n), e, d, e / d);
    }
  }
  for (auto& [n, w] : gWorlds) delete w;
  WBTRVSTOP();
  std::filesystem::remove_all(gDir);
  return 0;
}
