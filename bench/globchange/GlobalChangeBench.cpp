// A whole-client change of a big client on a big data set, beside the engine's own delete
// and insert rate on the same files.
//
// Data: 10,000 clients with 5 matters each and 4 fees a matter (200,000 fees with the big
// client's), plus client BIG with 1,000 matters and 40 fees a matter (40,000 fees).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/ui/ScriptedUi.h"
#include "globchange/MergoltChange.h"
#include "globchange/MergoltU.h"
#include "globchange/NewSfxU.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"
#include "tools/SampleData.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Loads 10,000 small clients plus BIG: 50,000 + 1,000 = 51,000 matters and 200,000 + 40,000 =
// 240,000 fees. kLoadFile is the one file slot that every open, read and insert in this file goes
// through, so only one file is open here at a time.
constexpr int kClients = 10000, kMatters = 5, kFeesPerMatter = 4;
constexpr int kBigMatters = 1000, kBigFeesPerMatter = 40;
constexpr uint8_t kLoadFile = 200;

// Code(42) gives "C00042". Suffix(3) pads to seven characters, right-aligned: "      3".
std::string Code(int i) { return Format("C%05d", {i}); }
std::string Suffix(int i) { return Format("%7d", {i}); }

// Inserts records built by fill(layout, i) for i in [0, count) in one transaction.
template <typename Fill>
void Load(const fs::path& file, const char* code, int count, Fill&& fill) {
  // The layout catalogue is switched on before the open, and the text after ";" is passed to the
  // open with the path.
  UseLayoutCatalogue = true;
  OpenFile(kLoadFile, file.string() + ";" + code, 0);
  // One layout buffer is reused for every record, so fill must set each field it relies on.
  TMVFileStructure& layout = *FileSlots[kLoadFile].Structure;
  // All count records go into one transaction, so a fee load commits 240,000 inserts at once.
  BeginTransaction();
  for (int i = 0; i < count; ++i) {
    fill(layout, i);
    // PackFields writes the field values into Buffer before the insert. The first four bytes of
    // Buffer are left out of the record that is inserted.
    layout.PackFields();
    InsertRecord(kLoadFile, std::string(layout.Buffer.begin() + 4, layout.Buffer.end()));
  }
  CommitTransaction();
  CloseFile(kLoadFile);
}

void Set(TMVFileStructure& l, int index, const std::string& text) { l.GetField(index)->SetAsString(text); }

fs::path BuildBigDataSet() {
  fs::path dir = fs::temp_directory_path() / ("mergolt_bench_" + std::to_string(::getpid()));
  sampledata::Options options;
  options.clients = {};
  options.work = {{"BIG", "", "HUGE", "", false}};
  options.communicationFile = "";
  options.glSettings = std::string(40, ' ');
  options.templateDirectory = (dir / "prog").string();
  sampledata::BuildDataSet((dir / "d").string(), options);

  // Client index kClients (10,000) becomes BIG. Every other index gets a C-code.
  const int clients = kClients + 1;  // the last one is BIG
  auto clientCode = [](int c) { return c == kClients ? std::string("BIG") : Code(c); };
  Load(dir / "d" / "YClient.lf", "CL", clients, [&](TMVFileStructure& l, int c) {
    Set(l, 1, clientCode(c));
    Set(l, 2, "NAME" + std::to_string(c % 100));
    Set(l, 13, "C001");
  });
  const int cases = kClients * kMatters + kBigMatters;
  // Maps a matter index to its client and its one-based matter number. For example, i = 12 gives
  // C00002 matter 3, and i = 50,000 gives BIG matter 1.
  auto matterOf = [](int i, std::string& client, int& matter) {
    if (i < kClients * kMatters) {
      client = Code(i / kMatters);
      matter = i % kMatters + 1;
    } else {
      client = "BIG";
      matter = i - kClients * kMatters + 1;
    }
  };
  Load(dir / "d" / "YCase.lf", "CA", cases, [&](TMVFileStructure& l, int i) {
    std::string client;
    int matter;
    matterOf(i, client, matter);
    Set(l, 1, client);
    Set(l, 2, Suffix(matter));
    Set(l, 5, "Matter " + std::to_string(matter));
    for (int a = 33; a <= 70; ++a) l.GetField(a)->SetAsFloat(a + 0.25);
  });
  const int smallFees = kClients * kMatters * kFeesPerMatter;
  const int fees = smallFees + kBigMatters * kBigFeesPerMatter;
  Load(dir / "d" / "Fee.lf", "FE", fees, [&](TMVFileStructure& l, int i) {
    // Small fees take four to a matter, and the rest take forty to a BIG matter. For example, i =
    // 7 gives case 1 (C00000 matter 2), and i = 200,045 gives case 50,001 (BIG matter 2).
    int caseIndex = i < smallFees ? i / kFeesPerMatter
                                  : kClients * kMatters + (i - smallFees) / kBigFeesPerMatter;
    std::string client;
    int matter;
    matterOf(caseIndex, client, matter);
    Set(l, 1, client);
    Set(l, 2, Suffix(matter));
    Set(l, 3, "F");
    Set(l, 4, "450310");
    // Each fee gets its own zero-padded eight-digit number, e.g. i = 7 gives "00000007".
    Set(l, 17, Format("%08d", {i}));
    l.GetField(12)->SetAsFloat(100 + i % 50);
  });
  return dir;
}

void BM_WholeClientChange(benchmark::State& state) {
  sampledata::EnsureEngine();
  // The data set is static, so it is built once however often the function is entered. Building it
  // is not part of the timed region.
  static const fs::path dir = BuildBigDataSet();
  ui::ScopedScriptedUi ui;
  mergolt::TForm2 form2;
  mergolt::Form2() = &form2;
  sampledata::Options options;
  options.communicationFile = "";
  const std::string report = (dir / "r.txt").string();
  for (auto _ : state) {
    // The settings, parameter string and application state are set again before every iteration,
    // so each run starts from the same configuration.
    mergolt::Settings().DataDirectory = (dir / "d").string();
    mergolt::Settings().ProgramDirectory = (dir / "prog").string() + "\\";
    mergolt::Settings().ModNumText = "0";
    mergolt::Settings().WTLen = 109;
    mergolt::ParamStr1() = sampledata::ParameterString(options, "450415", report, 66);
    Application().Reset();
    mergolt::TForm1 form;
    // The count is cleared before each run, so the counters describe this run alone.
    mergolt::RewrittenRecords() = 0;
    // Manual time covers RunGlobalChange only, not form construction or setup.
    auto t0 = Clock::now();
    bool ok = form.RunGlobalChange();
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    if (!ok) state.SkipWithError("the global change failed");
    state.counters["records_rewritten"] = static_cast<double>(mergolt::RewrittenRecords());
    state.counters["rewritten_per_s"] = mergolt::RewrittenRecords() / seconds;
  }

  // The engine alone on the same fee file: make a record current, delete it, insert it
  // again, for as many fees as the change rewrote.
  UseLayoutCatalogue = false;
  // The fee file is reopened without the catalogue for the raw engine comparison.
  OpenFile(kLoadFile, (dir / "d" / "Fee.lf").string(), -4);
  SetIndex(kLoadFile, 1);
  TBytes buffer(80);
  // Positions are gathered before any change. The timed loop then works from a fixed list rather
  // than walking an index that its own deletes and inserts alter. At most 40,000 are taken, the
  // BIG fee count, starting at the first key at or after "HUGE".
  std::vector<int32_t> positions;
  bool eof = false;
  FindRecord(kLoadFile, "HUGE", buffer, eof, fmGreaterOrEqual);
  while (!eof && positions.size() < kBigMatters * kBigFeesPerMatter) {
    positions.push_back(GetPosition(kLoadFile, buffer));
    ReadNextRecord(kLoadFile, buffer, eof, 0);
  }
  BeginTransaction();
  // The clock starts after BeginTransaction and stops before CommitTransaction, so the commit is
  // outside the measured rate.
  auto t0 = Clock::now();
  for (int32_t p : positions) {
    GetDirect(kLoadFile, buffer, p);
    DeleteRecord(kLoadFile);
    InsertRecord(kLoadFile, std::string(buffer.begin() + 4, buffer.end()));
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  CommitTransaction();
  CloseFile(kLoadFile);
  state.counters["engine_records"] = static_cast<double>(positions.size());
  state.counters["engine_delete_insert_per_s"] = positions.size() / seconds;
  fs::remove_all(dir);
}
// There is one iteration with manual time, because the data set is built once and removed at the
// end of the function.
BENCHMARK(BM_WholeClientChange)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
