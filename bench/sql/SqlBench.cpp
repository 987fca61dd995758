// One table of fixed 64-byte records (an autoincrement ID, a 4-byte group, an 8-byte
// amount, a 20-byte name): the record engine's step loop over it, against the SQL engine
// counting and summing it, and against the SQL engine fetching every row of SELECT *
// (kept by the cursor, 100 rows a fetch), and looking one record up by its key.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engines/btrieve/BtrEngine.h"
#include "engines/sql/SqlApi.h"
#include "platform/Module.h"

namespace {

constexpr uint16_t kRecordLength = 64;
int gRecords = 100000;
std::string gDir;

struct Sql {
  decltype(&_XQLLogin) login;
  decltype(&_XQLCursor) cursor;
  decltype(&_XQLCompile) compile;
  decltype(&XQLExec) exec;
  decltype(&_XQLFetch) fetch;
  decltype(&XQLSubst) subst;
} gSql;

int16_t Call(uint16_t op, uint8_t* pos, void* data, uint16_t length, const std::string& key, int8_t keyNumber = 0) {
  char k[255] = {};
  std::memcpy(k, key.data(), std::min<size_t>(key.size(), 254));
  return BTRCALL(op, pos, data, &length, k, 255, keyNumber);
}

// Key 0 of every file: an autoincrement number over the first 4 bytes, which the
// dictionary rows fill with their ids and the table's records leave to the engine.
void CreateFile(const std::string& path, uint16_t recordLength, std::string (*rowsOf)(int), int rows) {
  std::string spec(32, '\0');
  const uint16_t page = 4096, keys = 1, k0[3] = {1, 4, 0x100};
  spec[16 + 10] = 15;
  std::memcpy(spec.data(), &recordLength, 2);
  std::memcpy(spec.data() + 2, &page, 2);
  std::memcpy(spec.data() + 4, &keys, 2);
  std::memcpy(spec.data() + 16, k0, 6);
  uint8_t pos[128] = {};
  Call(14, pos, spec.data(), static_cast<uint16_t>(spec.size()), path);
  Call(0, pos, nullptr, 0, path);
  Call(19, pos, nullptr, 0, "");
  for (int i = 0; i < rows; ++i) {
    std::string rec = rowsOf(i);
    Call(2, pos, rec.data(), static_cast<uint16_t>(rec.size()), "");
  }
  Call(20, pos, nullptr, 0, "");
  Call(1, pos, nullptr, 0, "");
}

std::string FileRow(int) {
  std::string row(97, ' ');
  const int16_t id = 1;
  std::memcpy(row.data(), &id, 2);
  std::memcpy(row.data() + 2, "bench", 5);
  std::memcpy(row.data() + 22, "bench.dat", 9);
  row[86] = 0;
  return row;
}

std::string FieldRow(int i) {
  static const struct { const char* name; uint8_t type; uint16_t offset, length; } fields[] = {
      {"ID", 15, 0, 4}, {"GRP", 1, 4, 4}, {"AMOUNT", 2, 8, 8}, {"NAME", 0, 16, 20}};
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

std::string Record(int i) {
  std::string rec(kRecordLength, '\0');
  const int32_t group = i % 100;
  const double amount = i * 0.25;
  std::memcpy(rec.data() + 4, &group, 4);
  std::memcpy(rec.data() + 8, &amount, 8);
  char name[21];
  std::snprintf(name, sizeof name, "name %-15d", i);
  std::memcpy(rec.data() + 16, name, 20);
  return rec;
}

void Setup() {
  char tmpl[] = "/tmp/sqlbench-XXXXXX";
  gDir = ::mkdtemp(tmpl);
  CreateFile(gDir + "/FILE.DDF", 97, FileRow, 1);
  CreateFile(gDir + "/FIELD.DDF", 32, FieldRow, 4);
  CreateFile(gDir + "/bench.dat", kRecordLength, Record, gRecords);
  const platform::ModuleHandle sql = platform::LoadLibrary("WSSQL32.DLL");
  gSql.login = reinterpret_cast<decltype(gSql.login)>(platform::GetProcAddress(sql, "_XQLLogin"));
  gSql.cursor = reinterpret_cast<decltype(gSql.cursor)>(platform::GetProcAddress(sql, "_XQLCursor"));
  gSql.compile = reinterpret_cast<decltype(gSql.compile)>(platform::GetProcAddress(sql, "_XQLCompile"));
  gSql.exec = reinterpret_cast<decltype(gSql.exec)>(platform::GetProcAddress(sql, "XQLExec"));
  gSql.fetch = reinterpret_cast<decltype(gSql.fetch)>(platform::GetProcAddress(sql, "_XQLFetch"));
  gSql.subst = reinterpret_cast<decltype(gSql.subst)>(platform::GetProcAddress(sql, "XQLSubst"));
  if (!gSql.login || gSql.login("", "", gDir.c_str(), gDir.c_str(), "", 0) != 0) std::abort();
}

uint16_t Compiled(const char* text) {
  uint16_t cursor = 0, length = static_cast<uint16_t>(std::strlen(text));
  if (gSql.cursor(&cursor) || gSql.compile(cursor, &length, text)) std::abort();
  return cursor;
}

void BM_StepScan(benchmark::State& state) {
  uint8_t pos[128] = {};
  Call(0, pos, nullptr, 0, gDir + "/bench.dat");
  uint8_t rec[kRecordLength];
  for (auto _ : state) {
    double sum = 0;
    int n = 0;
    for (int16_t st = Call(33, pos, rec, kRecordLength, ""); st == 0; st = Call(24, pos, rec, kRecordLength, "")) {
      double amount;
      std::memcpy(&amount, rec + 8, 8);
      sum += amount;
      ++n;
    }
    benchmark::DoNotOptimize(sum);
    if (n != gRecords) state.SkipWithError("short scan");
  }
  Call(1, pos, nullptr, 0, "");
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_SqlCountAndSum(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT COUNT(*), SUM(AMOUNT) FROM bench");
  char row[2 + 8 + 8 + 4];
  for (auto _ : state) {
    uint16_t length = sizeof row;
    int32_t count = 1;
    if (gSql.exec(cursor) || gSql.fetch(cursor, 1, &length, row, &count, 0, 0)) state.SkipWithError("query");
  }
  state.SetItemsProcessed(state.iterations() * gRecords);
}

void BM_SqlFetchAll(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT * FROM bench");
  constexpr int kRows = 100;
  static char rows[kRows * (2 + 36 + 4)];
  for (auto _ : state) {
    if (gSql.exec(cursor)) state.SkipWithError("exec");
    int total = 0;
    for (uint16_t option = 1;; option = 2) {
      uint16_t length = sizeof rows;
      int32_t count = kRows;
      const int16_t st = gSql.fetch(cursor, option, &length, rows, &count, 0, 0);
      total += count;
      if (st) break;
    }
    if (total != gRecords) state.SkipWithError("short fetch");
  }
  state.SetItemsProcessed(state.iterations() * gRecords);
}

// One record by its key: a variable set, the statement run, one row fetched.
void BM_SqlLookupByKey(benchmark::State& state) {
  const uint16_t cursor = Compiled("SELECT AMOUNT FROM bench WHERE ID = @id");
  char row[2 + 8 + 4];
  int next = 0;
  for (auto _ : state) {
    char value[16];
    const int n = std::snprintf(value, sizeof value, "%d", next++ % gRecords + 1);
    uint16_t length = sizeof row;
    int32_t count = 1;
    if (gSql.subst(cursor, 1, 3, "id", static_cast<uint16_t>(n + 1), value) || gSql.exec(cursor) ||
        gSql.fetch(cursor, 1, &length, row, &count, 0, 0))
      state.SkipWithError("lookup");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StepScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlCountAndSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFetchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlLookupByKey)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--records=", 10) == 0) gRecords = std::atoi(argv[i] + 10);
  benchmark::Initialize(&argc, argv);
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(gDir);
  return 0;
}
