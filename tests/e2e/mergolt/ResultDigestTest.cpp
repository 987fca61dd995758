// The whole-client change of the benchmark's data set, made small, run end to end by the real
// program: every file's records (their positions and bytes) and the report, with its print
// time masked, must come out exactly as the build that recorded the digests below made them.
// Speed work on the program or the record engine may change how the results are reached,
// never the results; when a change of results is meant, the digests are recorded anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "bench/mergolt/BigDataSet.h"
#include "binding/BtrIntrf.h"
#include "tests/e2e/mergolt/MergoltRunner.h"

namespace mergolt_e2e {
namespace {

enum : uint16_t { kOpOpen = 0, kOpClose = 1, kOpStepNext = 24, kOpGetPosition = 22,
                  kOpStepFirst = 33 };
enum : int16_t { kOk = 0, kEndOfFile = 9 };
constexpr size_t kKeySize = 255;
constexpr size_t kDataSize = 4096;

// 64-bit FNV-1a: enough to tell two runs' results apart, and written down as a number.
class Digest {
 public:
  void Add(const void* bytes, size_t n) {
    for (const auto* p = static_cast<const uint8_t*>(bytes); n-- != 0; ++p)
      hash_ = (hash_ ^ *p) * 0x100000001b3ULL;
  }
  void Add(const std::string& s) {
    const auto n = static_cast<uint32_t>(s.size());
    Add(&n, sizeof n);
    Add(s.data(), s.size());
  }
  std::string Hex() const {
    char b[20];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(hash_));
    return b;
  }

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct FileDigest {
  size_t records = 0;
  std::string digest;
  bool operator==(const FileDigest&) const = default;
};

void PrintTo(const FileDigest& d, std::ostream* os) {
  *os << "{" << d.records << ", \"" << d.digest << "\"}";
}

// Every record of a record file with its position, in position order, so that the order
// in which the engine steps through them does not count, only where each record lies.
FileDigest RecordFileDigest(const fs::path& path) {
  uint8_t pos[128] = {};
  uint8_t key[kKeySize] = {};
  uint8_t data[kDataSize] = {};
  const std::string name = path.string();
  if (name.size() >= kKeySize) throw std::runtime_error("path too long: " + name);
  std::memcpy(key, name.c_str(), name.size() + 1);
  const auto call = [&](uint16_t op, uint16_t& length) {
    return CallBtrieve(op, pos, data, &length, key, kKeySize, 0, nullptr);
  };
  uint16_t length = 0;
  if (int16_t st = call(kOpOpen, length))
    throw std::runtime_error("open " + name + ": status " + std::to_string(st));
  std::vector<std::pair<uint32_t, std::string>> records;
  int16_t st = kOk;
  for (length = kDataSize, st = call(kOpStepFirst, length); st == kOk;
       length = kDataSize, st = call(kOpStepNext, length)) {
    std::string record(reinterpret_cast<const char*>(data), length);
    uint16_t positionLength = 4;
    uint32_t position = 0;
    if (int16_t p = call(kOpGetPosition, positionLength))
      throw std::runtime_error("position in " + name + ": status " + std::to_string(p));
    std::memcpy(&position, data, sizeof position);
    records.emplace_back(position, std::move(record));
  }
  uint16_t none = 0;
  call(kOpClose, none);
  if (st != kEndOfFile) throw std::runtime_error("step in " + name + ": status " + std::to_string(st));
  std::sort(records.begin(), records.end());
  Digest d;
  for (const auto& [position, record] : records) {
    d.Add(&position, sizeof position);
    d.Add(record);
  }
  return {records.size(), d.Hex()};
}

// The report with the time of each page header blanked: "Printed on %-8s at %-34s...".
FileDigest ReportDigest(std::string report) {
  constexpr size_t kTimeAt = 23, kTimeWidth = 34;
  size_t lines = 0;
  for (size_t at = 0; at < report.size(); ++lines) {
    if (report.compare(at, 11, "Printed on ") == 0 && at + kTimeAt + kTimeWidth <= report.size())
      report.replace(at + kTimeAt, kTimeWidth, kTimeWidth, '#');
    const size_t end = report.find("\r\n", at);
    at = end == std::string::npos ? report.size() : end + 2;
  }
  Digest d;
  d.Add(report);
  return {lines, d.Hex()};
}

// The record files of the data set: the product's files, the manager and description
// files, the work list and the Glac file the program writes its postings to.
std::vector<std::string> RecordFiles(const sampledata::Options& o) {
  std::vector<std::string> names;
  for (const sampledata::FileSpec& f : sampledata::ProductFiles()) names.push_back(f.name);
  for (const char* n : {"CmData/MGRDT005.Lcm", "CmData/MGR005.DSC"}) names.push_back(n);
  names.push_back(o.workListStem + o.code);
  names.push_back("Glac" + o.code);
  return names;
}

// Recorded from the build before the program read the manager file once per work item.
const std::map<std::string, FileDigest>& Recorded() {
  static const std::map<std::string, FileDigest> digests = {
      {"Bill.lf", {290, "e3692a3d201ea0b1"}},
      {"Cal.lf", {145, "c18d95b3a86a30dd"}},
      {"CaseAddr.lf", {145, "e5cf3bbc9aad8896"}},
      {"Cdesc.lf", {290, "18b62334232b989c"}},
      {"CmData/MGR005.DSC", {4, "b08bb4d207e4fbeb"}},
      {"CmData/MGRDT005.Lcm", {41, "8102c98dde72f529"}},
      {"Conflict.lc", {145, "c21929f0e8b264c5"}},
      {"FSplit.lf", {145, "7046546b885d8c98"}},
      {"Fee.lf", {511, "a53d773025ec01b6"}},
      {"GCWORK01", {1, "f9c8f3c2bd33dd6e"}},
      {"Gl.lc", {2, "daa1596b6d1c3850"}},
      {"Glac01", {250, "de7575d690cff907"}},
      {"HBill.lf", {145, "bbdb3c511c12a137"}},
      {"HFee.lf", {145, "86d4f6d885fa50c0"}},
      {"Sysop.lc", {1, "ee4696e17287c0c6"}},
      {"TSC.lc", {1, "13a8db4d32ea142e"}},
      {"TrDesc.lf", {3, "d55344f8eef3b1e2"}},
      {"YCase.lf", {145, "6a5b44a356214242"}},
      {"YClient.lf", {41, "3442b7a1f749345c"}},
      {"YEmpl.lf", {2, "f6d54703f8797563"}},
      {"YTable.lf", {2, "4be8231e64cc0f27"}},
      {"report", {27, "867317ab1090cd94"}},
  };
  return digests;
}

TEST(ResultDigest, WholeClientChangeOfTheBenchmarkDataSetGivesTheRecordedResults) {
  mbench::Shape shape;
  shape.clients = 40;
  shape.mattersPerClient = 3;
  shape.feesPerMatter = 3;
  shape.bigMatters = 25;
  shape.bigFeesPerMatter = 6;
  mbench::BigDataSet big(shape);

  DataSet runner;  // places the Glac template beside the program
  runner.data = big.data;
  runner.registry = big.registry;
  runner.reportFile = big.report;
  runner.options = big.options;
  // The report's date is shown in the order of the locale's short date.
  runner.environment["LC_ALL"] = "C";
  sampledata::WriteWorkList((big.data / (big.options.workListStem + big.options.code)).string(),
                            {{big.bigClient, "", "HUGE", "", false}});
  const RunResult run = runner.Run("", runner.Param());
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("The global change operation completed successfully!"),
            std::string::npos)
      << run.output;

  std::map<std::string, FileDigest> now;
  for (const std::string& name : RecordFiles(big.options))
    now[name] = RecordFileDigest(big.data / name);
  now["report"] = ReportDigest(runner.Report());
  // A record moved means the run did the change at all, whatever the digests say.
  EXPECT_GT(now.at("YCase.lf").records, static_cast<size_t>(shape.bigMatters));

  // The table as this run would record it, for when a change of results is meant.
  std::string table;
  for (const auto& [name, digest] : now)
    table += "      {\"" + name + "\", {" + std::to_string(digest.records) + ", \"" +
             digest.digest + "\"}},\n";
  bool same = now.size() == Recorded().size();
  for (const auto& [name, digest] : now) {
    const auto recorded = Recorded().find(name);
    if (recorded == Recorded().end()) {
      ADD_FAILURE() << name << " has no recorded digest";
      same = false;
    } else {
      EXPECT_EQ(digest, recorded->second) << name;
      same = same && digest == recorded->second;
    }
  }
  EXPECT_TRUE(same) << "this run's digests:\n" << table;
}

}  // namespace
}  // namespace mergolt_e2e
