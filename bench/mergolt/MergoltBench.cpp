// The global change program's whole-client change of a client with many matters, on a data
// set the size of a large firm's, beside the record engine's own delete and insert rate on
// the same files in the same run.
//
//   bin/MergoltBench                              10,000 clients, BIG with 1,000 matters, 2 runs
//   bin/MergoltBench --big_matters=200 --runs=1   a smaller big client
// Other flags: --clients, --matters, --fees, --big_fees, --load_without_transaction.
//
// Each run: the real Mergolt program (terminal mode, as the product starts it) changes BIG
// to HUGE; the records are counted under the new code; then the engine moves them back
// through its entry point, so the next run starts from the same data. A run of the program
// on a work item that finds nothing gives its start-up and closing cost. The time reported
// is the program's, from start to exit; the engine's figures are counters beside it.
// manager_files:1 reads the description files and changes the manager file (every manager
// record is read once per matter); manager_files:0 leaves them out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "bench/mergolt/BigDataSet.h"
#include "bench/mergolt/EngineMove.h"

namespace mbench {
namespace {

using Clock = std::chrono::steady_clock;

struct ProgramRun {
  int status = -1;
  double seconds = 0;
  std::string output;
};

struct Settings {
  Shape shape;
  int runs = 2;
};
Settings& Config() {
  static Settings settings;
  return settings;
}
std::unique_ptr<BigDataSet>& DataSet() {
  static std::unique_ptr<BigDataSet> set;
  return set;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path ProgramDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The program copies its Glac file from the template beside it; made under another name
// first so that a test running at the same time never sees half a file.
void EnsureGlacTemplate(const fs::path& scratch) {
  const fs::path target = ProgramDirectory() / "Glac.clo";
  if (fs::exists(target)) return;
  const fs::path made = scratch / "Glac.clo";
  sampledata::CreateRecordFile(made.string(), sampledata::GlacFileSpec("Glac.clo"));
  const fs::path staged = ProgramDirectory() / ("Glac.clo." + std::to_string(::getpid()));
  fs::copy_file(made, staged, fs::copy_options::overwrite_existing);
  fs::rename(staged, target);
}

// The program on one work item, on the terminal with nothing typed, timed from start to exit.
// Without manager files the parameter string names a communication file that is not there.
ProgramRun RunProgram(const BigDataSet& set, const sampledata::WorkItem& item, bool managerFiles) {
  sampledata::WriteWorkList((set.data / (set.options.workListStem + set.options.code)).string(), {item});
  fs::remove(set.report);
  sampledata::Options options = set.options;
  if (!managerFiles) options.communicationFile = "NOCOMM.TXT";
  const std::string param = sampledata::ParameterString(options, "450415", set.report.string());
  const std::string program = (ProgramDirectory() / "Mergolt").string();
  const fs::path output = set.dir / "output.txt";
  ProgramRun run;
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("MAROVELL_HKLM", set.registry.c_str(), 1);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(program.c_str(), "Mergolt", param.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = ReadFile(output);
  return run;
}

int64_t CountLinesStarting(const std::string& text, const std::string& prefix) {
  int64_t n = 0;
  for (size_t at = 0; (at = text.find("\r\n" + prefix, at)) != std::string::npos; at += 2) ++n;
  return n;
}

int64_t RecordCount(const fs::path& path) {
  return fs::exists(path) ? static_cast<int64_t>(sampledata::ReadAllRecords(path.string()).size()) : 0;
}

struct Moved {
  int64_t records = 0;   // records that now carry the new client code
  int64_t rewrites = 0;  // deletes and inserts the program did: fee splits that name the
                         // client twice are rewritten once per key
  bool oldCodeLeft = false;
};

// The files a run moves records in: the manager file only when the run reads the
// description files.
std::vector<ClientKeyedFile> MovedFiles(bool managerFiles) {
  std::vector<ClientKeyedFile> files;
  for (const ClientKeyedFile& f : ClientKeyedFiles())
    if (managerFiles || f.name.rfind("CmData/", 0) != 0) files.push_back(f);
  return files;
}

Moved CountMoved(const BigDataSet& set, const std::vector<ClientKeyedFile>& files,
                 const std::string& from, const std::string& to) {
  Moved m;
  for (const ClientKeyedFile& f : files) {
    const fs::path path = set.data / f.name;
    const ClientRecordCount now = CountClientRecords(path, f, to);
    m.records += now.first;
    m.rewrites += now.first + now.second;
    const ClientRecordCount left = CountClientRecords(path, f, from);
    m.oldCodeLeft = m.oldCodeLeft || left.first != 0 || left.second != 0;
  }
  return m;
}

// Argument: 1 when the run changes the manager files too (the program reads every manager
// record once per matter), 0 when it does not.
void BM_WholeClientChange(benchmark::State& state) {
  BigDataSet& set = *DataSet();
  const bool managerFiles = state.range(0) != 0;
  const std::vector<ClientKeyedFile> files = MovedFiles(managerFiles);
  const std::string oldCode = BigDataSet::Code(set.bigClient), newCode = BigDataSet::Code("HUGE");
  const fs::path glac = set.data / ("Glac" + set.options.code);
  double programSeconds = 0, startupSeconds = 0, engineSeconds = 0, engineDeleteInsert = 0;
  int64_t rewrites = 0, moved = 0, postings = 0, engineRecords = 0;
  for (auto _ : state) {
    const ProgramRun empty = RunProgram(set, {"NOBODY", "", "NOBODY2", "", false}, managerFiles);
    if (empty.status != 0) return state.SkipWithError(("the empty run failed: " + empty.output).c_str());
    startupSeconds += empty.seconds;

    const int64_t glacBefore = RecordCount(glac);
    const ProgramRun run = RunProgram(set, {set.bigClient, "", "HUGE", "", false}, managerFiles);
    if (run.status != 0) return state.SkipWithError(("Mergolt failed: " + run.output).c_str());
    state.SetIterationTime(run.seconds);
    programSeconds += run.seconds;

    const std::string report = ReadFile(set.report);
    if (CountLinesStarting(report, "Changed ") != set.shape.bigMatters)
      return state.SkipWithError(("the report does not list every matter:\n" + report).c_str());
    const Moved m = CountMoved(set, files, oldCode, newCode);
    if (m.oldCodeLeft) return state.SkipWithError("records of the old client code are left");
    rewrites += m.rewrites;
    moved += m.records;
    postings += RecordCount(glac) - glacBefore;

    const MoveFigures engine = MoveClientRecords(set.data, files, newCode, oldCode);
    if (engine.records != m.records)
      return state.SkipWithError("the engine moved another number of records than the program");
    engineRecords += engine.records;
    engineSeconds += engine.seconds;
    engineDeleteInsert += engine.deleteInsertSeconds;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["records_loaded"] = static_cast<double>(set.recordsLoaded);
  state.counters["load_per_s"] = static_cast<double>(set.recordsLoaded) / set.loadSeconds;
  state.counters["mergolt_s"] = programSeconds / runs;
  state.counters["startup_s"] = startupSeconds / runs;
  state.counters["records_moved"] = static_cast<double>(moved) / runs;
  state.counters["records_rewritten"] = static_cast<double>(rewrites) / runs;
  state.counters["glac_postings"] = static_cast<double>(postings) / runs;
  state.counters["mergolt_rewritten_per_s"] = static_cast<double>(rewrites) / programSeconds;
  state.counters["engine_s"] = engineSeconds / runs;
  state.counters["engine_moved_per_s"] = static_cast<double>(engineRecords) / engineSeconds;
  state.counters["engine_delete_insert_per_s"] = static_cast<double>(engineRecords) / engineDeleteInsert;
}

// Our own flags, taken out before the benchmark library reads the rest.
void TakeFlags(int& argc, char** argv) {
  Settings& s = Config();
  const std::pair<const char*, int*> numbers[] = {
      {"--clients=", &s.shape.clients},         {"--matters=", &s.shape.mattersPerClient},
      {"--fees=", &s.shape.feesPerMatter},      {"--big_matters=", &s.shape.bigMatters},
      {"--big_fees=", &s.shape.bigFeesPerMatter}, {"--runs=", &s.runs}};
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool taken = false;
    for (const auto& [name, value] : numbers)
      if (arg.rfind(name, 0) == 0) {
        *value = std::atoi(arg.c_str() + std::strlen(name));
        taken = true;
      }
    if (arg == "--load_without_transaction") {
      s.shape.loadInTransaction = false;
      taken = true;
    }
    if (!taken) argv[kept++] = argv[i];
  }
  argc = kept;
}

}  // namespace
}  // namespace mbench

int main(int argc, char** argv) {
  using namespace mbench;
  TakeFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    sampledata::EnsureEngine();
    DataSet() = std::make_unique<BigDataSet>(Config().shape);
    EnsureGlacTemplate(DataSet()->dir);
  } catch (const std::exception& e) {
    std::cerr << "The data set could not be built: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "Data set: " << DataSet()->recordsLoaded << " records loaded in "
            << DataSet()->loadSeconds << " s\n";
  benchmark::RegisterBenchmark("BM_WholeClientChange", BM_WholeClientChange)
      ->ArgName("manager_files")
      ->Arg(1)
      ->Arg(0)
      ->UseManualTime()
      ->Iterations(Config().runs)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DataSet().reset();
  return 0;
}
