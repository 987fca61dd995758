// Fetching through an in-memory table and through a cached-update cursor over one, with a
// change log of growing size: every fetch of the cached cursor looks its record up in the log.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "binding/BseErrs.h"
#include "dataset/core/BseCache.h"

namespace {

#pragma pack(push, 1)
struct Row {
  char code[16];
  int32_t num;
};
#pragma pack(pop)

constexpr int kRows = 1000;

TObjectPtr<TMemTable> MakeTable() {
  TFieldDesc d[2] = {};
  std::strcpy(d[0].FieldName, "Code");
  d[0].FieldType = 1;
  d[0].FieldUnits1 = 15;
  std::strcpy(d[1].FieldName, "Num");
  d[1].FieldType = 6;
  auto table = MakeObject<TMemTable>(nullptr, nullptr, d, 0, 2, "bench", nullptr);
  table->OpenCursor();
  for (int i = 0; i < kRows; ++i) {
    Row r{};
    r.num = i;
    table->AppendRecord(&r);
  }
  return table;
}

int64_t Scan(TBaseTable& cursor) {
  Row r{};
  int64_t sum = 0;
  cursor.SetToBegin();
  try {
    for (;;) {
      cursor.GetNextRecord(0, &r, nullptr);
      sum += r.num;
    }
  } catch (const EQueltEOFError&) {
  }
  return sum;
}

void BM_MemTableScan(benchmark::State& state) {
  auto table = MakeTable();
  for (auto _ : state) benchmark::DoNotOptimize(Scan(*table));
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemTableScan);

// Arg: the number of modified records in the log, spread over the table.
void BM_CachedScan(benchmark::State& state) {
  auto table = MakeTable();
  TBaseTable* cursor = table.get();
  table->BeginCachedUpdates(cursor);
  const int changes = static_cast<int>(state.range(0));
  if (changes > 0) {
    const int every = kRows / changes;
    Row r{};
    cursor->SetToBegin();
    for (int i = 0; i < kRows; ++i) {
      cursor->GetNextRecord(0, &r, nullptr);
      if (i % every == 0) {
        r.num += 1;
        cursor->ModifyRecord(&r, false);
      }
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(Scan(*cursor));
  state.SetItemsProcessed(state.iterations() * kRows);
  cursor->EndCachedUpdates(cursor);
}
BENCHMARK(BM_CachedScan)->Arg(0)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
