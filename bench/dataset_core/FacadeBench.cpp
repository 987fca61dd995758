// What the engine facade adds to a cursor call: a forward walk over an in-memory table,
// called directly and through the facade, and the cost of a failed call, whose engine error
// the facade turns into a code and keeps on its error stack. Run by hand on a Release build:
//   bin/FacadeBench
#include <benchmark/benchmark.h>

#include <cstring>

#include "dataset/core/BseEngine.h"
#include "dataset/core/BseMemTable.h"

namespace {

constexpr int kRows = 1000;

// The facade needs a session class; this one knows no registry.
class TBenchSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
  void InstallRegistryRoot() override {}
};

TObjectPtr<TMemTable> MakeTable() {
  TFieldDesc d = {};
  std::strcpy(d.FieldName, "Num");
  d.FieldType = 6;
  auto table = MakeObject<TMemTable>(nullptr, nullptr, &d, 0, 1, "bench", nullptr);
  table->OpenCursor();
  for (int32_t i = 0; i < kRows; ++i) table->AppendRecord(&i);
  return table;
}

void BM_WalkDirect(benchmark::State& state) {
  auto table = MakeTable();
  int32_t value = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    table->SetToBegin();
    try {
      for (;;) {
        table->GetNextRecord(0, &value, nullptr);
        sum += value;
      }
    } catch (const EQueltEOFError&) {
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkDirect);

void BM_WalkThroughFacade(benchmark::State& state) {
  auto table = MakeTable();
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TBenchSession>, nullptr, nullptr);
  int32_t value = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    engine->SetToBegin(table.get());
    while (engine->GetNextRecord(table.get(), 0, &value, nullptr) == 0) sum += value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkThroughFacade);

void BM_FailedCallCaptured(benchmark::State& state) {
  auto table = MakeTable();
  auto engine = MakeObject<TVirtEng>(&CreateListItem<TBenchSession>, nullptr, nullptr);
  int32_t value = 0;
  engine->SetToEnd(table.get());
  for (auto _ : state)
    benchmark::DoNotOptimize(engine->GetNextRecord(table.get(), 0, &value, nullptr));
}
BENCHMARK(BM_FailedCallCaptured);

}  // namespace

BENCHMARK_MAIN();
