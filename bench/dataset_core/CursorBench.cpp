// Cost per record of the cursor base's fetch sequence over the in-memory test cursor: a
// plain forward walk, the same walk through an expression filter, and a count. Run by hand
// on a Release build:
//   bin/CursorBench
#include <benchmark/benchmark.h>

#include "tests/dataset/core/ArrayTable.h"
#include "tests/dataset/core/ExprBuilder.h"

using namespace testing_core;

namespace {

TObjectPtr<TArrayTable> MakeRows(int count) {
  std::vector<Row> rows;
  for (int i = 1; i <= count; ++i)
    rows.push_back({i, i % 3 ? "Smith" : "Jones", static_cast<int16_t>(i % 10), 0, 0});
  auto table = MakeObject<TArrayTable>(rows);
  table->OpenCursor();
  return table;
}

int64_t Walk(TArrayTable& table, std::vector<uint8_t>& rec) {
  int64_t seen = 0;
  table.SetToBegin();
  try {
    for (;;) {
      table.GetNextRecord(0, rec.data(), nullptr);
      ++seen;
    }
  } catch (const EQueltEOFError&) {
  }
  return seen;
}

void BM_Walk(benchmark::State& state, bool filtered) {
  const int count = static_cast<int>(state.range(0));
  auto table = MakeRows(count);
  std::vector<uint8_t> block = ExprBuilder::Build(Binary(
      opAnd, Compare(opGT, false, 0, Fld("ID"), I32(count / 10)),
      Binary(opOr, Compare(opEQ, true, 0, Fld("NAME"), Str("smith")),
             Compare(opEQ, false, 0, Fld("SMALL"), Str("00007")))));
  if (filtered) {
    TFilterListItem* filter = nullptr;
    table->AddFilter(0, 0, false, block.data(), nullptr, filter);
    table->ActivateFilter(filter);
  }
  std::vector<uint8_t> rec(kRecordSize + 64);
  for (auto _ : state) benchmark::DoNotOptimize(Walk(*table, rec));
  state.SetItemsProcessed(state.iterations() * count);  // records examined
}

void BM_Count(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto table = MakeRows(count);
  for (auto _ : state) {
    uint32_t n = 0;
    table->GetRecordCount(n);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Walk, plain, false)->Arg(10000);
BENCHMARK_CAPTURE(BM_Walk, filtered, true)->Arg(10000);
BENCHMARK(BM_Count)->Arg(10000);
BENCHMARK_MAIN();
