// The table component against the record engine's own loop, side by side in one run on one
// record file: a First/Next scan reading three fields a record, a Locate on the key field,
// and a filter text on a number. Each pair goes through the same engine entry point (the
// call with a client id, as every cursor of a session makes it). The fixture table Types is
// grown to --records=N records (100,000 by default) in a directory of the run's own; at the
// end the program prints each pair's ratio, table over engine: of the medians and per
// repetition. The benchmarks named ...Paired run both sides of a pair within each iteration
// and report the median of the iterations' ratios (the counter table/engine), which the
// machine's changing speed disturbs far less. Run by hand (Release build; interleaving
// spreads the machine's own noise over both sides of a pair):
//   bin/TableBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "classlib/Db.h"
#include "dataset/components/BtrMain.h"
#include "engines/btrieve/BtrApi.h"
#include "tests/dataset/btrieve/DictFixture.h"
#include "tests/platform/TempRegistry.h"

namespace {

namespace ops = btrieve::ops;

int gRecords = 100000;
test_support::TempDir* gDir = nullptr;

std::string Data() { return gDir->File("data"); }
std::string TypesPath() { return Data() + "/types.dat"; }

// Records carry the ids 1 .. gRecords; the filter passes the upper half.
int32_t FilterBound() { return gRecords / 2; }
std::string FilterText() { return "ID > " + std::to_string(FilterBound()); }

// The three fields the loops read: the key, a fixed-width text and a float.
constexpr size_t kIdOffset = 0;
constexpr size_t kNameOffset = 4;
constexpr size_t kNameWidth = 20;
constexpr size_t kAmountOffset = 52;

void Grow() {
  dict_test::TypesRow row = dict_test::TypesRows()[0];
  const std::string path = TypesPath();
  char name[256] = {};
  std::memcpy(name, path.c_str(), std::min<size_t>(path.size(), 255));
  uint8_t pos[btrieve::kPositionBlockSize] = {};
  uint8_t key[btrieve::kKeyBufferSize] = {};
  uint16_t length = 0;
  if (CallBtrieve(ops::kOpen, pos, nullptr, &length, name, 255, 0, nullptr) != 0) std::abort();
  // Drop the fixture's own rows, so that the ids run 1 .. gRecords.
  std::vector<uint8_t> record(dict_test::kTypesLength);
  for (;;) {
    length = static_cast<uint16_t>(record.size());
    if (CallBtrieve(ops::kGetFirst, pos, record.data(), &length, key, 255, 0, nullptr) != 0) break;
    length = static_cast<uint16_t>(record.size());
    if (CallBtrieve(ops::kDelete, pos, record.data(), &length, key, 255, 0, nullptr) != 0) std::abort();
  }
  std::mt19937 random(7);
  const char* names[] = {"Adams", "Baker", "Clark", "Evans", "Frost"};
  for (int i = 1; i <= gRecords; ++i) {
    row.id = i;
    row.name = names[random() % 5];
    row.amount = static_cast<double>(random() % 100000) / 100 - 500;
    row.price = static_cast<double>(random() % 10000) / 100;
    std::vector<uint8_t> image = dict_test::TypesImage(row);
    length = static_cast<uint16_t>(image.size());
    if (CallBtrieve(ops::kInsert, pos, image.data(), &length, key, 255, 0, nullptr) != 0) std::abort();
  }
  length = 0;
  CallBtrieve(ops::kClose, pos, nullptr, &length, key, 255, 0, nullptr);
}

// The engine's own loop: one open file, one record buffer, one call per step.
class EngineFile {
 public:
  EngineFile() {
    std::memcpy(client_, "TB", 2);
    const std::string path = TypesPath();
    std::memcpy(key_, path.c_str(), std::min<size_t>(path.size(), 255));
    if (Call(ops::kOpen, 0) != 0) std::abort();
  }
  ~EngineFile() {
    Call(ops::kClose, 0);
    uint16_t length = 0;
    uint8_t none[btrieve::kKeyBufferSize] = {};
    CallBtrieve(ops::kReset, none, nullptr, &length, none, 0, 0, client_);
  }
  int16_t Call(uint16_t op, int8_t keyNumber) {
    length_ = op == ops::kOpen ? 0 : static_cast<uint16_t>(sizeof record_);
    return CallBtrieve(op, pos_, record_, &length_, key_, 255, keyNumber, client_);
  }
  const uint8_t* Record() const { return record_; }
  uint8_t* Key() { return key_; }

 private:
  uint8_t client_[16] = {};
  uint8_t pos_[btrieve::kPositionBlockSize] = {};
  uint8_t key_[btrieve::kKeyBufferSize] = {};
  uint8_t record_[dict_test::kTypesLength] = {};
  uint16_t length_ = 0;
};

template <class T>
T Read(const uint8_t* record, size_t at) {
  T value;
  std::memcpy(&value, record + at, sizeof value);
  return value;
}

// The three fields as the component hands them out: a whole number, a text without its
// padding, a float.
double ReadThree(const uint8_t* record, std::string& text) {
  const char* name = reinterpret_cast<const char*>(record + kNameOffset);
  size_t n = strnlen(name, kNameWidth);
  while (n > 0 && name[n - 1] == ' ') --n;
  text.assign(name, n);
  return static_cast<double>(Read<int32_t>(record, kIdOffset)) + Read<double>(record, kAmountOffset) +
         static_cast<double>(text.size());
}

double ReadThree(TField* id, TField* name, TField* amount) {
  const std::string text = name->AsString();
  return static_cast<double>(id->AsInteger()) + amount->AsFloat() + static_cast<double>(text.size());
}

// The table Types opened through the library's start-up, its three fields at hand.
struct Table {
  explicit Table(bool filtered) : table(NewObject<TqbTable>(nullptr)) {
    table->SetDatabaseName(Data());
    table->SetTableName("Types");
    if (filtered) {
      table->SetFilterText(FilterText());
      table->SetFiltered(true);
    }
    table->Open();
    id = table->FieldByName("ID");
    name = table->FieldByName("NAME");
    amount = table->FieldByName("AMOUNT");
  }
  ~Table() { FreeObject(table); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  TqbTable* table;
  TField* id;
  TField* name;
  TField* amount;
};

// The loops are functions of their own, so that a profile can be taken of them alone
// (valgrind --tool=callgrind --toggle-collect='*Loop*').
[[gnu::noinline]] double EngineLoop(EngineFile& file, int32_t bound, int64_t& records) {
  std::string text;
  double sum = 0;
  for (int16_t status = file.Call(ops::kGetFirst, 0); status == 0; status = file.Call(ops::kGetNext, 0)) {
    if (Read<int32_t>(file.Record(), kIdOffset) <= bound) continue;
    sum += ReadThree(file.Record(), text);
    ++records;
  }
  return sum;
}

[[gnu::noinline]] double TableLoop(Table& t, int64_t& records) {
  double sum = 0;
  for (t.table->First(); !t.table->Eof(); t.table->Next()) {
    sum += ReadThree(t.id, t.name, t.amount);
    ++records;
  }
  return sum;
}

[[gnu::noinline]] bool EngineLocateLoop(EngineFile& file, int32_t id) {
  std::memcpy(file.Key(), &id, sizeof id);
  return file.Call(ops::kGetEqual, 0) == 0;
}

[[gnu::noinline]] bool TableLocateLoop(Table& t, int32_t id) {
  return t.table->Locate("ID", Variant::FromInteger(id), 0);
}

// A walk over the whole file; filtered: the records with the upper half of the ids only,
// tested in C++ by the engine's loop and through the filter text by the table.
void EngineWalk(benchmark::State& state, bool filtered) {
  EngineFile file;
  int64_t records = 0;
  const int32_t bound = filtered ? FilterBound() : INT32_MIN;
  for (auto _ : state) benchmark::DoNotOptimize(EngineLoop(file, bound, records));
  state.SetItemsProcessed(records);
}

void TableWalk(benchmark::State& state, bool filtered) {
  Table t(filtered);
  int64_t records = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TableLoop(t, records));
  state.SetItemsProcessed(records);
}

// One key search an iteration, over the same ids in the same order for both sides.
template <class Find>
void Seek(benchmark::State& state, Find find) {
  std::mt19937 random(11);
  std::vector<int32_t> ids(4096);
  for (int32_t& id : ids) id = 1 + static_cast<int32_t>(random() % gRecords);
  size_t i = 0;
  for (auto _ : state)
    if (!find(ids[i++ % ids.size()])) state.SkipWithError("not found");
  state.SetItemsProcessed(state.iterations());
}

void EngineGetEqual(benchmark::State& state) {
  EngineFile file;
  Seek(state, [&](int32_t id) { return EngineLocateLoop(file, id); });
}
BENCHMARK(EngineGetEqual);

void TableLocate(benchmark::State& state) {
  Table t(false);
  Seek(state, [&](int32_t id) { return TableLocateLoop(t, id); });
}
BENCHMARK(TableLocate);

// ---- the pairs measured within each iteration

template <class Run>
double Timed(Run run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianOf(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration runs the engine's side and the table's side once, one right after the
// other (which goes first turns each time), and takes the ratio of their times. The two
// halves of an iteration meet the machine at one speed, so these ratios stay steady where
// the separate benchmarks' times drift with the machine between them. Reported: the median
// of the iterations' ratios, as the counter table/engine.
template <class EngineSide, class TableSide>
void Paired(benchmark::State& state, EngineSide engineSide, TableSide tableSide) {
  std::vector<double> ratios;
  bool tableFirst = false;
  for (auto _ : state) {
    double engine = 0, table = 0;
    if (tableFirst) table = Timed(tableSide);
    engine = Timed(engineSide);
    if (!tableFirst) table = Timed(tableSide);
    if (engine > 0) ratios.push_back(table / engine);
    tableFirst = !tableFirst;
  }
  state.counters["table/engine"] = MedianOf(ratios);
}

void WalkPaired(benchmark::State& state, bool filtered) {
  EngineFile file;
  Table t(filtered);
  int64_t engineRecords = 0, tableRecords = 0;
  const int32_t bound = filtered ? FilterBound() : INT32_MIN;
  Paired(state, [&] { benchmark::DoNotOptimize(EngineLoop(file, bound, engineRecords)); },
         [&] { benchmark::DoNotOptimize(TableLoop(t, tableRecords)); });
  if (engineRecords != tableRecords) state.SkipWithError("the two sides read different records");
}

// A run of key searches a side, over the same ids in the same order for both.
void LocatePaired(benchmark::State& state) {
  EngineFile file;
  Table t(false);
  std::mt19937 random(11);
  std::vector<int32_t> ids(4096);
  for (int32_t& id : ids) id = 1 + static_cast<int32_t>(random() % gRecords);
  bool found = true;
  Paired(state, [&] { for (int32_t id : ids) found &= EngineLocateLoop(file, id); },
         [&] { for (int32_t id : ids) found &= TableLocateLoop(t, id); });
  if (!found) state.SkipWithError("not found");
}

// The console output, and after it each pair's ratio (table time over engine time) for every
// repetition, from the same run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration) {
        times_[name].push_back(run.GetAdjustedRealTime());
        cpuTimes_[name].push_back(run.GetAdjustedCPUTime());
      } else if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
        cpuMedians_[name] = run.GetAdjustedCPUTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Wall time, and the calling thread's CPU time, which a busy machine disturbs less.
    PrintRatios("real time", times_, medians_);
    PrintRatios("CPU time", cpuTimes_, cpuMedians_);
  }

 private:
  using Times = std::map<std::string, std::vector<double>>;
  using Medians = std::map<std::string, double>;

  void PrintRatios(const char* what, Times& times, Medians& medians) {
    const std::pair<const char*, const char*> pairs[] = {
        {"TableScan", "EngineScan"}, {"TableLocate", "EngineGetEqual"}, {"TableFilter", "EngineFilter"}};
    std::ostream& out = GetOutputStream();
    char line[160];
    std::snprintf(line, sizeof line, "\nratio of the medians, table over engine, %s (%d records):\n", what,
                  gRecords);
    out << line;
    for (const auto& [table, engine] : pairs) {
      const std::vector<double>& t = times[table];
      const std::vector<double>& e = times[engine];
      const double tm = medians.count(table) ? medians[table] : MedianOf(t);
      const double em = medians.count(engine) ? medians[engine] : MedianOf(e);
      if (tm <= 0 || em <= 0) continue;
      std::snprintf(line, sizeof line, "  %-12s / %-15s %.2f", table, engine, tm / em);
      out << line;
      const bool each = t.size() > 1 && t.size() == e.size();
      if (each) out << "; each repetition:";
      for (size_t i = 0; each && i < t.size(); ++i) {
        std::snprintf(line, sizeof line, " %.2f", t[i] / e[i]);
        out << line;
      }
      out << "\n";
    }
    out.flush();
  }

  Times times_, cpuTimes_;
  Medians medians_, cpuMedians_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      gRecords = std::max(2, std::atoi(argv[i] + 10));
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  test_support::TempDir dir("tablebench");
  if (dir.path().empty()) return 1;
  gDir = &dir;
  // A registry of the run's own: nothing of the machine's settings reaches the engines.
  test_support::TempRegistry registry(dir.File("hklm.reg"));
  registry.Write("");
  std::filesystem::create_directories(Data());
  const int16_t status = LoadBtrieveEngine("", nullptr);
  if (status != btrieve::kOk && status != btrieve::kAlreadyInitialized) return 1;
  dict_test::Build(Data());
  Grow();
  StartupBtrMain();
  for (const auto& [name, filtered] : {std::pair{"Scan", false}, std::pair{"Filter", true}}) {
    benchmark::RegisterBenchmark((std::string("Engine") + name).c_str(), EngineWalk, filtered)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Table") + name).c_str(), TableWalk, filtered)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + std::string("Paired")).c_str(), WalkPaired, filtered)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("LocatePaired", LocatePaired)->Unit(benchmark::kMillisecond);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ShutdownBtrMain();
  benchmark::Shutdown();
  while (BtrieveLoaded()) UnloadBtrieveEngine();
  return 0;
}
