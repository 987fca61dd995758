// The SQL driver's cost per row over the SQL engine's own: a walk of "SELECT * FROM fees"
// through _XQLFetch alone, then through the result cursor (plain and reading two typed
// fields), and a counted result going to a bookmark in its middle. The fees table is grown
// to --rows=N rows (20,000 by default) in a directory of the run's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "tests/dataset/sql/SqlDriverFixture.h"

namespace {

int gRows = 20000;
std::string gDir;
constexpr const char* kWalk = "SELECT * FROM fees";

void BuildData() {
  char pattern[] = "/tmp/sqlcursorbench-XXXXXX";
  gDir = ::mkdtemp(pattern);
  const std::string dictionary = gDir + "/dict/";
  std::filesystem::create_directories(dictionary);
  ::setenv("MAROVELL_SQL_NAMES", (gDir + "/sqlnames.ini").c_str(), 1);
  LoadBtrieveEngine(nullptr, nullptr);
  sqldriver::BuildTestDatabase(gDir, dictionary);
  LoadSqlEngine();
  sqlapi::XQLLogin("", "", gDir.c_str(), dictionary.c_str(), "", 0);
  // The three fixture fees and as many more as asked for, in one statement.
  const std::string grow =
      "INSERT INTO fees (CLIENT, AMOUNT, HOURS) WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL "
      "SELECT i + 1 FROM n WHERE i < " + std::to_string(gRows) + ") SELECT i % 3, 1.25, i % 7 FROM n";
  auto stmt = MakeObject<TSSQLSqlStmt>(nullptr, nullptr, int16_t{0}, grow.c_str(), nullptr);
  stmt->Execute(nullptr);
}

TObjectPtr<TSSQLSqlStmt> Statement(bool counted) {
  auto stmt = MakeObject<TSSQLSqlStmt>(nullptr, nullptr, int16_t{0}, kWalk, nullptr);
  if (counted) stmt->SetProp(TSqlStmt::kStatementProp, 1);
  return stmt;
}

TObjectPtr<TBaseTable> Open(TSSQLSqlStmt& stmt, TCursorProps& props) {
  TBaseTable* cursor = nullptr;
  stmt.Execute(&cursor);
  TObjectPtr<TBaseTable> owned(cursor);
  owned->GetCursorProps(props);
  return owned;
}

void BM_EngineFetchWalk(benchmark::State& state) {
  auto stmt = Statement(false);
  TCursorProps props;
  auto cursor = Open(*stmt, props);  // only for the row size
  std::vector<uint8_t> row(props.RecordBufferSize);
  int64_t rows = 0;
  for (auto _ : state) {
    for (uint16_t option = 1;; option = 2) {
      uint16_t length = props.RecordSize;
      int32_t count = 1;
      if (sqlapi::XQLFetch(stmt->CursorId(), option, &length, row.data(), &count) != 0) break;
      ++rows;
    }
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_EngineFetchWalk)->Unit(benchmark::kMillisecond);

void Walk(benchmark::State& state, bool fields) {
  auto stmt = Statement(false);
  TCursorProps props;
  auto cursor = Open(*stmt, props);
  std::vector<uint8_t> row(props.RecordBufferSize);
  int64_t rows = 0;
  int32_t client = 0;
  double amount = 0;
  for (auto _ : state) {
    cursor->SetToBegin();
    try {
      for (;;) {
        cursor->GetNextRecord(0, row.data(), nullptr);
        if (fields) {
          bool blank = false;
          cursor->GetField(2, row.data(), &client, blank);
          cursor->GetField(3, row.data(), &amount, blank);
        }
        ++rows;
      }
    } catch (const EQueltEOFError&) {
    }
  }
  benchmark::DoNotOptimize(amount);
  state.SetItemsProcessed(rows);
}

void BM_CursorWalk(benchmark::State& state) { Walk(state, false); }
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond);

void BM_CursorWalkTwoFields(benchmark::State& state) { Walk(state, true); }
BENCHMARK(BM_CursorWalkTwoFields)->Unit(benchmark::kMillisecond);

// A counted result has no positions of its own: going to a row reads up to it.
void BM_CountedBookmarkToMiddle(benchmark::State& state) {
  auto stmt = Statement(true);
  TCursorProps props;
  auto cursor = Open(*stmt, props);
  const int32_t middle = gRows / 2;
  for (auto _ : state) cursor->SetToBookmark(&middle);
  state.SetItemsProcessed(state.iterations() * middle);
}
BENCHMARK(BM_CountedBookmarkToMiddle)->Unit(benchmark::kMillisecond);

void BM_BookmarkRoundTrip(benchmark::State& state) {
  auto stmt = Statement(false);
  TCursorProps props;
  auto cursor = Open(*stmt, props);
  std::vector<uint8_t> row(props.RecordBufferSize), bookmark(props.BookmarkSize);
  cursor->GetNextRecord(0, row.data(), nullptr);
  for (auto _ : state) {
    cursor->GetBookmark(bookmark.data());
    cursor->SetToBookmarkLocked(bookmark.data(), row.data(), 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookmarkRoundTrip);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gRows = std::atoi(argv[i] + 7);
  BuildData();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  sqlapi::XQLLogout();
  UnloadSqlEngine();
  UnloadBtrieveEngine();
  std::filesystem::remove_all(gDir);
  return 0;
}
