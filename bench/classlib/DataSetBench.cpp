// The dataset base's cost per record over the in-memory test dataset: a walk with one
// buffer and with a 20-row window (as a grid shows), each reading three fields, and the
// parse of a filter text. The test dataset's own fetch is a copy of the record, so the
// figures are the base's bookkeeping. Run by hand (Release build):
//   bin/DataSetBench
#include <benchmark/benchmark.h>

#include "classlib/DbFilter.h"
#include "classlib/DbLinks.h"
#include "tests/classlib/ListDataSet.h"

namespace {

class TGridLink : public TDataLink {
 public:
  explicit TGridLink(int rows) { SetBufferCount(rows); }
};

void Walk(benchmark::State& state) {
  TComponent owner(nullptr);
  testing_db::TListDataSet ds(&owner, {{"ID", ftInteger}, {"NAME", ftString, 30}, {"PRICE", ftFloat}});
  const int records = 10000;
  for (int i = 1; i <= records; ++i)
    ds.AddRow({Variant::FromInteger(i), Variant::FromString("Customer name"), Variant::FromDouble(i / 8.0)});
  TDataSource source(&owner);
  source.SetDataSet(&ds);
  TGridLink grid(static_cast<int>(state.range(0)));
  grid.SetDataSource(&source);
  ds.Open();
  TField* id = ds.FieldByName("ID");
  TField* name = ds.FieldByName("NAME");
  TField* price = ds.FieldByName("PRICE");
  for (auto _ : state) {
    double sum = 0;
    for (ds.First(); !ds.Eof(); ds.Next())
      sum += static_cast<double>(id->AsInteger()) + price->AsFloat() + static_cast<double>(name->IsNull());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * records);
  ds.Close();
}
BENCHMARK(Walk)->Arg(1)->Arg(20);

void ParseFilter(benchmark::State& state) {
  TComponent owner(nullptr);
  testing_db::TListDataSet ds(&owner, {{"ID", ftInteger}, {"NAME", ftString, 30}, {"PRICE", ftFloat}});
  ds.Open();
  for (auto _ : state) {
    TExprParser parser(&ds, "(ID > 100 AND NAME = 'Sm*') OR (PRICE <= 12.5 AND NOT NAME IS NULL)", foCaseInsensitive);
    benchmark::DoNotOptimize(parser.DataSize());
  }
}
BENCHMARK(ParseFilter);

}  // namespace

BENCHMARK_MAIN();
