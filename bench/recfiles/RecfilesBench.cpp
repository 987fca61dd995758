// The per-record work of the global change: unpack a case record, read its 38 amounts,
// write them back and pack the record.
#include <benchmark/benchmark.h>

#include "recfiles/LayoutCatalogue.h"

namespace {

void BM_UnpackCaseRecord(benchmark::State& state) {
  auto layout = BuildCatalogueLayout(5);
  // Fields 33 through 70 are the 38 amounts. They are set and packed once, so every unpack in the
  // loop reads a buffer that holds values.
  for (int i = 33; i <= 70; ++i) layout->GetField(i)->SetAsFloat(i * 10.25);
  layout->PackFields();
  for (auto _ : state) {
    layout->UnpackFields();
    // Reading field 1 keeps the unpack from being optimised away.
    benchmark::DoNotOptimize(layout->GetField(1)->Value.data());
  }
}
BENCHMARK(BM_UnpackCaseRecord);

void BM_ReadCaseAmounts(benchmark::State& state) {
  auto layout = BuildCatalogueLayout(5);
  // Set without packing: the loop times only reading the 38 amounts back.
  for (int i = 33; i <= 70; ++i) layout->GetField(i)->SetAsFloat(i * 10.25);
  for (auto _ : state) {
    double sum = 0;
    for (int i = 33; i <= 70; ++i) sum += layout->GetField(i)->GetAsFloat();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadCaseAmounts);

void BM_WriteCaseAmountsAndPack(benchmark::State& state) {
  auto layout = BuildCatalogueLayout(5);
  for (auto _ : state) {
    // Every iteration writes all 38 amounts and then packs, so both costs fall in one figure.
    for (int i = 33; i <= 70; ++i) layout->GetField(i)->SetAsFloat(i * 10.25 - 7);
    layout->PackFields();
    benchmark::DoNotOptimize(layout->Buffer.data());
  }
}
BENCHMARK(BM_WriteCaseAmountsAndPack);

void BM_BuildCatalogueLayout(benchmark::State& state) {
  // Each iteration builds, and then drops, a whole layout for argument 5.
  for (auto _ : state) benchmark::DoNotOptimize(BuildCatalogueLayout(5));
}
BENCHMARK(BM_BuildCatalogueLayout);

}  // namespace
