// The library's dataset base per record over an in-memory cursor reached through the
// facade: a walk with one buffer and with a 20-row window, each reading two fields, plain
// and under an expression filter, and a Locate by value. Run by hand (Release build):
//   bin/DBIDatasetBench
#include <benchmark/benchmark.h>

#include "classlib/DbLinks.h"
#include "tests/dataset/components/DBIDatasetSupport.h"

namespace {

using dbi_test::TPlainSession;
using dbi_test::TTestDataset;

constexpr int kRecords = 10000;

struct Fixture {
  Fixture() : engine(MakeObject<TVirtEng>(&CreateListItem<TPlainSession>, nullptr, nullptr)) {
    ds = NewObject<TTestDataset>(nullptr, engine.get(), [] { return dbi_test::MakeNumberedTable(kRecords, 8.0); });
  }
  ~Fixture() { FreeObject(ds); }
  TObjectPtr<TVirtEng> engine;
  TTestDataset* ds;
};

class TGridLink : public TDataLink {
 public:
  explicit TGridLink(int rows) { SetBufferCount(rows); }
};

void Walk(benchmark::State& state) {
  Fixture f;
  TDataSource source(nullptr);
  source.SetDataSet(f.ds);
  TGridLink grid(static_cast<int>(state.range(0)));
  grid.SetDataSource(&source);
  if (state.range(1)) {
    f.ds->SetFilterText("AMOUNT > 0");  // every record passes: the filter's cost alone
    f.ds->SetFiltered(true);
  }
  f.ds->Open();
  TField* id = f.ds->FieldByName("ID");
  TField* amount = f.ds->FieldByName("AMOUNT");
  for (auto _ : state) {
    double sum = 0;
    for (f.ds->First(); !f.ds->Eof(); f.ds->Next()) sum += static_cast<double>(id->AsInteger()) + amount->AsFloat();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  f.ds->Close();
}
BENCHMARK(Walk)->Args({1, 0})->Args({20, 0})->Args({1, 1});

void LocateByValue(benchmark::State& state) {
  Fixture f;
  f.ds->Open();
  int32_t target = 1;
  for (auto _ : state) {
    target = target % kRecords + 997;
    benchmark::DoNotOptimize(f.ds->Locate("ID", Variant::FromInteger(target % kRecords + 1), 0));
  }
  f.ds->Close();
}
BENCHMARK(LocateByValue);

}  // namespace

BENCHMARK_MAIN();
