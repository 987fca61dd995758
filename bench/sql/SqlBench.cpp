// One table of fixed 64-byte records (an autoincrement ID that is the file's key, a 4-byte
// group, an 8-byte amount, a 20-byte name), worked on three ways in one run: through the SQL
// engine, by the record engine's own step loop, and directly on SQLite over a plain table
// holding the same rows with an index on ID (the settings of the engine's own connections).
// Each statement runs through the SQL engine and directly; the program ends by printing
// each SQL engine time over its direct (or engine loop) counterpart.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "engines/btrieve/BtrApi.h"
#include "engines/btrieve/BtrEngine.h"
#include "engines/sql/SqlApi.h"
#include "platform/Module.h"

namespace {

namespace ops = btrieve::ops;

// ID fills bytes 0-3, GRP 4-7, AMOUNT 8-15 and NAME 16-35; the rest of the 64 bytes stay zero.
constexpr uint16_t kRecordLength = 64;
// Group(i) is i % 100, so with the default 100,000 rows group 7 holds 1,000 of them.
constexpr int kGroups = 100;        // GRP = 7 picks 1% of the rows
// RangeStart divides by gRecords - kChangedRows, so the row count must exceed 1,000.
constexpr int kChangedRows = 1000;  // rows of the point UPDATEs and of the range UPDATE
// Set from --records= in main, before Setup builds either file.
int gRecords = 100000;
// Holds the dictionary files, the engine data file and the direct database; main removes it at the
// end.
std::string gDir;

// SQL engine entry points, looked up by name in Setup, each typed from the declaration in
// SqlApi.h.
struct Sql {
  decltype(&_XQLLogin) login;
  decltype(&_XQLCursor) cursor;
  decltype(&_XQLCompile) compile;
  decltype(&XQLExec) exec;
  decltype(&_XQLFetch) fetch;
  decltype(&XQLSubst) subst;
} gSql;

// The one connection every direct benchmark uses; CreateDirect opens it and main closes it.
sqlite3* gDirect = nullptr;

// The key is copied into a zeroed 255-byte buffer, at most 254 bytes of it, so a path key always
// keeps a terminating zero. The length is passed by value, so any length the engine returns is
// dropped.
int16_t Call(uint16_t op, uint8_t* pos, void* data, uint16_t length, const std::string& key, int8_t keyNumber = 0) {
  char k[255] = {};
  std::memcpy(k, key.data(), std::min<size_t>(key.size(), 254));
  return BTRCALL(op, pos, data, &length, k, 255, keyNumber);
}

// Key 0 of every file: an autoincrement number over the first 4 bytes, which the
// dictionary rows fill with their ids and the table's records leave to the engine.
void CreateFile(const std::string& path, uint16_t recordLength, std::string (*rowsOf)(int), int rows) {
  // File spec: record length at byte 0, page size at 2, key count at 4, and from byte 16 key 0's
  // words (position 1, length 4, kKeyExtendedType), with that key's byte 10 set to the
  // autoincrement type.
  std::string spec(32, '\0');
  const uint16_t page = 4096, keys = 1, k0[3] = {1, 4, btrieve::kKeyExtendedType};
  spec[16 + 10] = btrieve::kAutoIncrement;
  std::memcpy(spec.data(), &recordLength, 2);
  std::memcpy(spec.data() + 2, &page, 2);
  std::memcpy(spec.data() + 4, &keys, 2);
  std::memcpy(spec.data() + 16, k0, 6);
  uint8_t pos[btrieve::kPositionBlockSize] = {};
  Call(ops::kCreate, pos, spec.data(), static_cast<uint16_t>(spec.size()), path);
  Call(ops::kOpen, pos, nullptr, 0, path);
  // All rows are inserted inside one transaction.
  Call(ops::kBeginTransaction, pos, nullptr, 0, "");
  for (int i = 0; i < rows; ++i) {
    std::string rec = rowsOf(i);
    Call(ops::kInsert, pos, rec.data(), static_cast<uint16_t>(rec.size()), "");
  }
  Call(ops::kEndTransaction, pos, nullptr, 0, "");
  Call(ops::kClose, pos, nullptr, 0, "");
}

// The single file dictionary row: id 1 in the first 2 bytes, "bench" at byte 2, "bench.dat" at
// byte 22, byte 86 cleared and spaces elsewhere.
std::string FileRow(int) {
  std::string row(97, ' ');
  const int16_t id = 1;
  std::memcpy(row.data(), &id, 2);
  std::memcpy(row.data() + 2, "bench", 5);
  std::memcpy(row.data() + 22, "bench.dat", 9);
  row[86] = 0;
  return row;
}

// One field dictionary row for each of the 4 fields, i from 0 to 3, as CreateFile passes. Each row
// holds field id i+1 and file id 1 (the FileRow's id), the name padded to 20 bytes, the type at
// 24, and the offset and length at 25 and 27, matching Record's layout.
std::string FieldRow(int i) {
  static const struct { const char* name; uint8_t type; uint16_t offset, length; } fields[] = {
      {"ID", btrieve::kAutoIncrement, 0, 4}, {"GRP", btrieve::kInteger, 4, 4}, {"AMOUNT", btrieve::kFloat, 8, 8},
      {"NAME", btrieve::kString, 16, 20}};
  std::string row(32, '\0');
  const uint16_t id = static_cast<uint16_t>(i + 1);
  const int16_t file = 1;
  std::memcpy(row.data(), &id, 2);
  std::memcpy(row.data() + 2, &file, 2);
  std::string name = fields[i].name;
  name.resize(20, ' ');
  std::memcpy(row.data() + 4, name.data(), 20);
  row[24] = static_cast<char>(fields[i].type);
  std::memcpy(row.data() + 25, &fields[i].offset, 2);
  std::memcpy(row.data() + 27, &fields[i].length, 2);
  return row;
}

// Both sides are filled from these three functions, so they hold the same values. Row 8, for
// example, has group 8, amount 2.0, name "name 8" and ID 9.
int32_t Group(int i) { return i % kGroups; }
double Amount(int i) { return i * 0.25; }
std::string Name(int i) { return "name " + std::to_string(i); }

// The first 4 bytes stay zero so the engine fills in the autoincrement ID; CreateDirect gives row
// i the ID i+1.
std::string Record(int i) {
  std::string rec(kRecordLength, '\0');
  const int32_t group = Group(i);
  const double amount = Amount(i);
  std::memcpy(rec.data() + 4, &group, 4);
  std::memcpy(rec.data() + 8, &amount, 8);
  std::string name = Name(i);
  name.resize(20, ' ');
  std::memcpy(rec.data() + 16, name.data(), 20);
  return rec;
}

// Any error aborts the program without a message.
void DirectExec(const char* sql) {
  if (sqlite3_exec(gDirect, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

sqlite3_stmt* DirectPrepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(gDirect, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
  return stmt;
}

void OpenDirect(const std::string& path) {
  if (sqlite3_open(path.c_str(), &gDirect) != SQLITE_OK) std::abort();
  DirectExec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192;"
             "PRAGMA mmap_size=268435456;");
}

// The floor: the same rows (ID the record's autoincrement value) in a plain SQLite table.
// It is closed once written and opened again, so that both sides start from a file at rest,
// as any program finds a file it opens: a connection that still has its own writes in the
// log reads the database's size from the log instead of asking the file system for it.
void CreateDirect(const std::string& path) {
  OpenDirect(path);
  // The trailing BEGIN leaves a transaction open, so every insert commits at once at the COMMIT
  // below.
  DirectExec("CREATE TABLE bench(ID INTEGER NOT NULL, GRP INTEGER, AMOUNT REAL, NAME TEXT);"
             "CREATE UNIQUE INDEX bench_id ON bench(ID); BEGIN;");
  sqlite3_stmt* insert = DirectPrepare("INSERT INTO bench VALUES(?1, ?2, ?3, ?4)");
  for (int i = 0; i < gRecords; ++i) {
    const std::string name = Name(i);
    sqlite3_bind_int(insert, 1, i + 1);
    sqlite3_bind_int(insert, 2, Group(i));
    sqlite3_bind_double(insert, 3, Amount(i));
    // SQLITE_TRANSIENT makes SQLite copy the text, since `name` ends with the loop body.
    sqlite3_bind_text(insert, 4, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  DirectExec("COMMIT");
  sqlite3_close(gDirect);
  OpenDirect(path);
}

// Builds the dictionary and data files and the direct database, then loads the SQL library and
// logs in with the temporary directory as both paths. Any failed lookup of the login entry, or a
// nonzero login status, aborts.
void Setup() {
  char tmpl[] = "/tmp/sqlbench-XXXXXX";
  // mkdtemp fills in the XXXXXX of the writable array in place.
  gDir = ::mkdtemp(tmpl);
  CreateFile(gDir + "/FILE.DDF", 97, FileRow, 1);
  CreateFile(gDir + "/FIELD.DDF", 32, FieldRow, 4);
  CreateFile(gDir + "/bench.dat", kRecordLength, Record, gRecords);
  CreateDirect(gDir + "/direct.db");
  const platform::ModuleHandle sql = platform::LoadLibrary("WSSQL32.DLL");
  gSql.login = reinterpret_cast<decltype(gSql.login)>(platform::GetProcAddress(sql, "_XQLLogin"));
  gSql.cursor = reinterpret_cast<decltype(gSql.cursor)>(platform::GetProcAddress(sql, "_XQLCursor"));
  gSql.compile = reinterpret_cast<decltype(gSql.compile)>(platform::GetProcAddress(sql, "_XQLCompile"));
  gSql.exec = reinterpret_cast<decltype(gSql.exec)>(platform::GetProcAddress(sql, "XQLExec"));
  gSql.fetch = reinterpret_cast<decltype(gSql.fetch)>(platform::GetProcAddress(sql, "_XQLFetch"));
  gSql.subst = reinterpret_cast<decltype(gSql.subst)>(platform::GetProcAddress(sql, "XQLSubst"));
  if (!gSql.login || gSql.login("", "", gDir.c_str(), gDir.c_str(), "", 0) != 0) std::abort();
}

// Takes a fresh cursor and compiles the text into it; any nonzero status aborts. Each benchmark
// compiles once and runs the cursor in every iteration.
uint16_t Compiled(const char* text) {
  uint16_t cursor = 0, length = static_cast<uint16_t>(std::strlen(text));
  if (gSql.cursor(&cursor) || gSql.compile(cursor, &length, text)) std::abort();
  return cursor;
}

// Binds a named variable to the value as decimal text. Both lengths include the terminating zero.
// True on status 0.
bool Subst(uint16_t cursor, const char* name, int value) {
  const std::string text = std::to_string(value);
  return gSql.subst(cursor, 1, static_cast<uint16_t>(std::strlen(name) + 1), name,
                    static_cast<uint16_t>(text.size() + 1), text.c_str()) == 0;
}

// Every row of the executed `cursor`, 100 a fetch; returns their number, -1 on an error.
int FetchAll(uint16_t cursor, size_t rowSize) {
  // The static buffer holds 100 rows of up to 64 bytes; a wider row returns -1 before any fetch.
  constexpr int kRows = 100;
  static char rows[kRows * 64];
  if (rowSize * kRows > sizeof rows) return -1;
  int total = 0;
  // The first fetch uses option 1 and every later one option 2.
  for (uint16_t option = 1;; option = 2) {
    uint16_t length = static_cast<uint16_t>(rowSize * kRows);
    int32_t count = kRows;
    const int16_t st = gSql.fetch(cursor, option, &length, rows, &count, 0, 0);
    // Rows returned by the last call are counted too. End-of-rows or fewer-rows ends with the
    // total, and any other nonzero status gives -1.
    total += count;
    if (st) return st == sqlengine::kEndOfRows || st == sqlengine::kFewerRows ? total : -1;
  }
}

// A run of `count` IDs spread over the file, a new run each time.
int SpreadId(int run, int k) { return static_cast<int>((static_cast<int64_t>(k) * 7919 + run * 13) % gRecords) + 1; }
// The first ID of a run of kChangedRows consecutive IDs, a new place each time.
int RangeStart(int run) { return static_cast<int>((static_cast<int64_t>(run) * 7919) % (gRecords - kChangedRows)) + 1; }

// ---------------------------------------------------------------- full scan

void BM_StepScan(benchmark::State& state) {
  // The file is opened once before the loop, so the open is not timed.
  uint8_t pos[btrieve::kPositionBlockSize] = {};
  Call(ops::kOpen, pos, nullptr, 0, gDir + "/bench.dat");
  uint8_t rec[kRecordLength];
  for (auto _ : state) {
    double sum = 0;
    int n = 0;
    // Steps through the records with no key; the first nonzero status, normally end of file, ends
    // the walk.
    for (int16_t st = Call(ops::kStepFirst, pos, rec, kRecordLength, ""); st == 0;
         st = Call(ops::kStepNext, pos, rec, kRecordLength, "")) {
      double amount;
      // AMOUNT sits at byte 8, the offset FieldRow declares for it.
      std::memcpy(&amount, rec + 8, 8);
      sum += amount;
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    if (n != gRecords) state.SkipWithError("short scan");
  }
  Call(ops::kClose, pos, nullptr, 0, "");
  // Every iteration passes over all gRecords rows.
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_SqlCountAndSum(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT COUNT(*), SUM(AMOUNT) FROM bench");
  char row[2 + 8 + 8 + 4];
  for (auto _ : state) {
    uint16_t length = sizeof row;
    int32_t count = 1;
    // One exec and then a one-row fetch with option 1; the count is read from bytes 2-9 of that
    // row below.
    if (gSql.exec(cursor) || gSql.fetch(cursor, 1, &length, row, &count, 0, 0)) state.SkipWithError("query");
    int64_t rows;
    std::memcpy(&rows, row + 2, 8);
    if (rows != gRecords) state.SkipWithError("short count");
  }
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_DirectCountAndSum(benchmark::State& state) {
  sqlite3_stmt* stmt = DirectPrepare("SELECT COUNT(*), SUM(AMOUNT) FROM bench");
  for (auto _ : state) {
    // Column 0 must equal the row count, and the reset lets the same statement run again next
    // iteration.
    if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int(stmt, 0) != gRecords) state.SkipWithError("query");
    benchmark::DoNotOptimize(sqlite3_column_double(stmt, 1));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_SqlFetchAll(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT * FROM bench");
  for (auto _ : state) {
    // The row size is the 36 bytes of all four fields plus the same 2 and 4 bytes the other row
    // buffers carry.
    if (gSql.exec(cursor) || FetchAll(cursor, 2 + 36 + 4) != gRecords) state.SkipWithError("short fetch");
  }
  state.SetItemsProcessed(state.iterations() * gRecords);
}

// ---------------------------------------------------------------- a filter on a non-key field

void BM_SqlNonKeyFilter(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT ID, AMOUNT FROM bench WHERE GRP = 7");
  for (auto _ : state) {
    if (gSql.exec(cursor) || FetchAll(cursor, 2 + 4 + 8 + 4) != gRecords / kGroups) state.SkipWithError("filter");
  }
  // Counted as every row, since neither side has an index on GRP and the filter looks at each one.
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_DirectNonKeyFilter(benchmark::State& state) {
  sqlite3_stmt* stmt = DirectPrepare("SELECT ID, AMOUNT FROM bench WHERE GRP = 7");
  for (auto _ : state) {
    int rows = 0;
    double sum = 0;
    // Adding ID and AMOUNT keeps both columns read.
    for (; sqlite3_step(stmt) == SQLITE_ROW; ++rows) sum += sqlite3_column_int(stmt, 0) + sqlite3_column_double(stmt, 1);
    benchmark::DoNotOptimize(sum);
    sqlite3_reset(stmt);
    if (rows != gRecords / kGroups) state.SkipWithError("filter");
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * gRecords);
}

// ---------------------------------------------------------------- one record by its key

// A variable set, the statement run, one row fetched.
void BM_SqlLookupByKey(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT AMOUNT FROM bench WHERE ID = @id");
  char row[2 + 8 + 4];
  // IDs cycle through 1 to gRecords, in the same order as the direct lookup.
  int next = 0;
  for (auto _ : state) {
    uint16_t length = sizeof row;
    int32_t count = 1;
    if (!Subst(cursor, "id", next++ % gRecords + 1) || gSql.exec(cursor) ||
        gSql.fetch(cursor, 1, &length, row, &count, 0, 0))
      state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DirectLookupByKey(benchmark::State& state) {
  sqlite3_stmt* stmt = DirectPrepare("SELECT AMOUNT FROM bench WHERE ID = ?1");
  int next = 0;
  for (auto _ : state) {
    sqlite3_bind_int(stmt, 1, next++ % gRecords + 1);
    if (sqlite3_step(stmt) != SQLITE_ROW) state.SkipWithError("lookup");
    benchmark::DoNotOptimize(sqlite3_column_double(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------- changes by key

// kChangedRows UPDATEs of one row each, in one transaction.
void BM_SqlPointUpdates(benchmark::State& state) {
  // The transaction statements and the update are compiled once, outside the timed loop.
  const uint16_t begin = Compiled("START TRANSACTION");
  const uint16_t commit = Compiled("COMMIT WORK");
  const uint16_t update = Compiled("UPDATE bench SET AMOUNT = AMOUNT + 1 WHERE ID = @id");
  int run = 0;
  for (auto _ : state) {
    if (gSql.exec(begin)) state.SkipWithError("begin");
    for (int k = 0; k < kChangedRows; ++k)
      if (!Subst(update, "id", SpreadId(run, k)) || gSql.exec(update)) state.SkipWithError("update");
    if (gSql.exec(commit)) state.SkipWithError("commit");
    // Each run moves every ID on by 13, so successive iterations change other rows.
    ++run;
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

void BM_DirectPointUpdates(benchmark::State& state) {
  sqlite3_stmt* stmt = DirectPrepare("UPDATE bench SET AMOUNT = AMOUNT + 1 WHERE ID = ?1");
  int run = 0;
  for (auto _ : state) {
    DirectExec("BEGIN");
    for (int k = 0; k < kChangedRows; ++k) {
      sqlite3_bind_int(stmt, 1, SpreadId(run, k));
      // Exactly one changed row is required, so each ID must exist.
      if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(gDirect) != 1) state.SkipWithError("update");
      sqlite3_reset(stmt);
    }
    DirectExec("COMMIT");
    ++run;
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

// One UPDATE of kChangedRows rows chosen by a range of the key.
void BM_SqlRangeUpdate(benchmark::State& state) {
  const uint16_t update = Compiled("UPDATE bench SET AMOUNT = AMOUNT + 1 WHERE ID BETWEEN @lo AND @hi");
  int run = 0;
  for (auto _ : state) {
    // The upper bound is lo + 999, so the update covers exactly kChangedRows IDs.
    const int lo = RangeStart(run++);
    if (!Subst(update, "lo", lo) || !Subst(update, "hi", lo + kChangedRows - 1) || gSql.exec(update))
      state.SkipWithError("update");
  }
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

void BM_DirectRangeUpdate(benchmark::State& state) {
  sqlite3_stmt* stmt = DirectPrepare("UPDATE bench SET AMOUNT = AMOUNT + 1 WHERE ID BETWEEN ?1 AND ?2");
  int run = 0;
  for (auto _ : state) {
    const int lo = RangeStart(run++);
    sqlite3_bind_int(stmt, 1, lo);
    sqlite3_bind_int(stmt, 2, lo + kChangedRows - 1);
    // The changed count must equal kChangedRows, which checks that the whole range exists.
    if (sqlite3_step(stmt) != SQLITE_DONE || sqlite3_changes(gDirect) != kChangedRows) state.SkipWithError("update");
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kChangedRows);
}

BENCHMARK(BM_StepScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlCountAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectCountAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFetchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlNonKeyFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectNonKeyFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlLookupByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectLookupByKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlPointUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectPointUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlRangeUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectRangeUpdate)->Unit(benchmark::kMillisecond);

// The console report, keeping each line's time per iteration (the median when repeated)
// for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints as usual, then keeps each error-free run's time under its function name. Once a median
  // aggregate is stored, the name + "/median" marker keeps later plain iterations from replacing
  // it. A failed benchmark gets no entry and so no ratio.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration && !seconds_.count(name + "/median"))
        seconds_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        seconds_[name] = r.GetAdjustedRealTime(), seconds_[name + "/median"] = 1;
    }
  }
  // Prints ours over floor for each pair, so 3 ms over 1.5 ms prints 2.00. A pair with a side
  // missing (left out by a filter, say) or a non-positive floor is skipped.
  void PrintRatios() const {
    static const struct { const char *work, *ours, *floor; } kPairs[] = {
        {"COUNT(*), SUM over the table / direct SQLite", "BM_SqlCountAndSum", "BM_DirectCountAndSum"},
        {"COUNT(*), SUM over the table / engine step loop", "BM_SqlCountAndSum", "BM_StepScan"},
        {"engine step loop / direct SQLite COUNT, SUM", "BM_StepScan", "BM_DirectCountAndSum"},
        {"WHERE on a non-key field, 1% / direct SQLite", "BM_SqlNonKeyFilter", "BM_DirectNonKeyFilter"},
        {"point lookup by ID / direct SQLite", "BM_SqlLookupByKey", "BM_DirectLookupByKey"},
        {"1,000 point UPDATEs, one transaction / direct SQLite", "BM_SqlPointUpdates", "BM_DirectPointUpdates"},
        {"UPDATE of 1,000 rows by a key range / direct SQLite", "BM_SqlRangeUpdate", "BM_DirectRangeUpdate"},
    };
    std::printf("\nRatios at %d records:\n", gRecords);
    for (const auto& p : kPairs) {
      const auto ours = seconds_.find(p.ours), floor = seconds_.find(p.floor);
      if (ours == seconds_.end() || floor == seconds_.end() || floor->second <= 0) continue;
      std::printf("  %-56s %6.2f\n", p.work, ours->second / floor->second);
    }
  }

 private:
  // Seconds per function name, plus the "/median" marker entries.
  std::map<std::string, double> seconds_;
};

}  // namespace

// --records= is read before Setup so the files are built at that size.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--records=", 10) == 0) gRecords = std::atoi(argv[i] + 10);
  benchmark::Initialize(&argc, argv);
  Setup();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Ratios come after every benchmark has run and been recorded.
  reporter.PrintRatios();
  benchmark::Shutdown();
  // The connection is closed before its directory is removed.
  sqlite3_close(gDirect);
  std::filesystem::remove_all(gDir);
  return 0;
}
