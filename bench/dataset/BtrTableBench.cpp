// The Btrieve cursor's cost per record over the record engine's own: a walk through TWinBtr
// alone, then the same walk through TBtrTable (plain, reading five typed fields, filtered),
// and key searches. The fixture table Types is grown to --records=N records (20,000 by
// default) in a directory of the run's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "binding/BtrIntrf.h"
#include "binding/BtrWObj.h"
#include "dataset/btrieve/BtrTable.h"
#include "tests/dataset/btrieve/DictFixture.h"
#include "tests/dataset/core/ExprBuilder.h"

namespace {

// Set by main from --records= before BuildData runs; the inserted ids and the ids
// BM_SearchKeyEqual draws both depend on it.
int gRecords = 20000;
// Filled by BuildData; TypesPath and the final remove_all in main read it.
std::string gDir;

std::string TypesPath() { return gDir + "/types.dat"; }

void BuildData() {
  char pattern[] = "/tmp/btrtablebench-XXXXXX";
  // mkdtemp rewrites the XXXXXX of pattern in place, so the name is copied into gDir before
  // pattern leaves scope.
  gDir = ::mkdtemp(pattern);
  dict_test::Build(gDir);
  TWinBtr btr;
  btr.Open(TypesPath().c_str(), nullptr, 0);
  std::mt19937 random(7);
  // Cycles through the five fixture rows with ids from 1000 up; the fixed seed 7 gives the same
  // data on every run.
  for (int i = 0; i < gRecords; ++i) {
    dict_test::TypesRow row = dict_test::TypesRows()[i % 5];
    row.id = 1000 + i;
    // random() % 100000 gives 0..99999, divided by 100 gives 0..999.99, minus 500 gives
    // -500..499.99, so roughly half the records pass the AMOUNT > 0 filter.
    row.amount = static_cast<double>(random() % 100000) / 100 - 500;
    row.price = static_cast<double>(random() % 10000) / 100;
    const std::vector<uint8_t> image = dict_test::TypesImage(row);
    std::memcpy(btr.OwnBuffer(), image.data(), image.size());
    btr.Insert();
  }
}

// A cursor on Types with its fields, as the database opens it.
TObjectPtr<TBtrTable> OpenTypes() {
  auto cursor = MakeObject<TBtrTable>(nullptr, nullptr, 0, 0, "Types", "Types", nullptr);
  cursor->SetPath(TypesPath());
  // The path must be set before OpenCursor; fields are given to the open cursor, then index 0 is
  // selected for the walks and the equal search.
  cursor->OpenCursor();
  dict_test::GiveFields(*cursor, dict_test::TableNamed("Types"));
  TCursorProps props;
  cursor->GetCursorProps(props);
  cursor->SwitchToIndex(nullptr, nullptr, 0, false);
  return cursor;
}

void BM_TWinBtrWalk(benchmark::State& state) {
  TWinBtr btr;
  btr.Open(TypesPath().c_str(), nullptr, 0);
  int64_t records = 0;
  for (auto _ : state) {
    try {
      btr.GetFirst();
      for (;;) {
        // The count rises before GetNext, so with three records GetFirst and two GetNext calls
        // count 3, and the third GetNext's EQueltEOFError ends the pass.
        ++records;
        btr.GetNext();
      }
    } catch (const EQueltEOFError&) {
    }
  }
  // records sums over all iterations, so the rate is records per second across the run.
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_TWinBtrWalk)->Unit(benchmark::kMillisecond);

// kind 0: records only; 1: five typed fields read per record; 2: a filter on AMOUNT.
void BM_CursorWalk(benchmark::State& state) {
  auto cursor = OpenTypes();
  std::vector<uint8_t> record(dict_test::kTypesLength);
  TFilterListItem* filter = nullptr;
  const double zero = 0;
  if (state.range(0) == 2) {
    using namespace testing_core;
    std::vector<uint8_t> block =
        ExprBuilder::Build(Compare(opGT, false, 0, Fld("AMOUNT"), Const(fldFLOAT, &zero, 8)));
    cursor->AddFilter(0, 0, false, block.data(), nullptr, filter);
    cursor->ActivateFilter(filter);
  }
  char text[32];
  double number;
  int32_t whole;
  int64_t records = 0;
  for (auto _ : state) {
    // Each pass restarts at the beginning; GetNextRecord throws EQueltEOFError past the last
    // record, which ends the pass.
    cursor->SetToBegin();
    try {
      for (;;) {
        cursor->GetNextRecord(0, record.data(), nullptr);
        ++records;
        if (state.range(0) == 1) {
          bool blank;
          // Values land in reused locals and are discarded; only the cost of the field reads is
          // measured.
          cursor->GetField(dict_test::fId, record.data(), &whole, blank);
          cursor->GetField(dict_test::fName, record.data(), text, blank);
          cursor->GetField(dict_test::fAmount, record.data(), &number, blank);
          cursor->GetField(dict_test::fPrice, record.data(), &number, blank);
          cursor->GetField(dict_test::fBorn, record.data(), &whole, blank);
        }
      }
    } catch (const EQueltEOFError&) {
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_CursorWalk)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SearchKeyEqual(benchmark::State& state) {
  auto cursor = OpenTypes();
  std::vector<uint8_t> record(dict_test::kTypesLength);
  std::mt19937 random(11);
  for (auto _ : state) {
    // With 20,000 records this draws 1000..20999, exactly the ids BuildData inserted.
    const int32_t id = 1000 + static_cast<int32_t>(random() % gRecords);
    cursor->SearchKey(smEqual, true, record.data(), &id, 4, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchKeyEqual);

// A partial search on the two-segment key NAME + ID: the ID segment is filled.
void BM_SearchKeyPartial(benchmark::State& state) {
  auto cursor = OpenTypes();
  // Index 2 is selected; the key is a zeroed record-sized buffer into which only NAME is written.
  cursor->SwitchToIndex(nullptr, nullptr, 2, false);
  std::vector<uint8_t> record(dict_test::kTypesLength), key(dict_test::kTypesLength);
  // The lowercase entry searches a name that does not match the stored case exactly.
  const char* names[] = {"Adams", "Baker", "Clark", "Evans", "baker"};
  int i = 0;
  for (auto _ : state) {
    cursor->PutField(dict_test::fName, key.data(), names[i++ % 5]);
    cursor->SearchKey(smGreaterEqual, false, record.data(), key.data(), 0, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchKeyPartial);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // --records= is removed before benchmark::Initialize sees it: later arguments shift left and i
    // is stepped back so the shifted-in argument is checked as well.
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      gRecords = std::atoi(argv[i] + 10);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  const int16_t status = LoadBtrieveEngine("", "wbtrv32.dll");
  // Any status other than 0 or 1016 ends the run with code 1 before any data is built.
  if (status != 0 && status != 1016) return 1;
  // The data is built after the engine is loaded and after the --records= value is known.
  BuildData();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  UnloadBtrieveEngine();
  std::error_code ignored;
  // Any error from removing the temporary directory is ignored.
  std::filesystem::remove_all(gDir, ignored);
  return 0;
}
