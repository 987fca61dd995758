/*
 * Runs the Mergolt program on a data set in a temporary folder of its own and checks what the run
 * leaves behind. A DataSet is built first, then snapshotted with Take, run in a forked child with
 * its terminal input and output redirected to files, and snapshotted again. Expected predicts the
 * keyed files' final records from the earlier snapshot and a list of key moves. Records drop each
 * record's first 4 bytes and are sorted, so snapshots taken before and after a run can be compared
 * directly.
 */
#include "tests/e2e/mergolt/MergoltRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mergolt_e2e {
namespace {

// Files whose leading key is remapped for every move.
const char* const kKeyedEverywhere[] = {"Fee.lf", "HFee.lf", "Bill.lf", "HBill.lf", "Cal.lf",
                                        "Conflict.lc"};
// Files whose key is remapped only when the move is whole.
const char* const kKeyedWholeMoves[] = {"Cdesc.lf", "CaseAddr.lf", "FSplit.lf"};
// Each file Take reads; every name in the two lists above is here too, which KeyedFiles relies on.
const char* const kSnapshotFiles[] = {"YClient.lf", "YCase.lf",    "CaseAddr.lf", "Fee.lf",
                                      "HFee.lf",    "Bill.lf",     "HBill.lf",    "Cdesc.lf",
                                      "FSplit.lf",  "Cal.lf",      "Conflict.lc", "Glac01",
                                      "CmData/MGRDT005.Lcm"};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The template the program copies its Glac file from lives beside the program; it is made
// once, under another name first, so that tests running side by side never see half a file.
void EnsureGlacTemplate(const fs::path& scratch) {
  fs::path target = fs::path(ProgramDirectory()) / "Glac.clo";
  if (fs::exists(target)) return;
  fs::path made = scratch / "Glac.clo";
  sampledata::CreateRecordFile(made.string(), sampledata::GlacFileSpec("Glac.clo"));
  // The process id in the staged name keeps the copies of two test processes apart until the
  // rename.
  fs::path staged = fs::path(ProgramDirectory()) / ("Glac.clo." + std::to_string(::getpid()));
  fs::copy_file(made, staged, fs::copy_options::overwrite_existing);
  fs::rename(staged, target);
}

void MapKeyAt(std::string& data, size_t offset, const Move& move) {
  // Only a record whose 14 bytes at offset equal oldKey changes, and those 14 bytes are replaced
  // by newKey.
  if (data.compare(offset, 14, move.oldKey) == 0) data.replace(offset, 14, move.newKey);
}

}  // namespace

std::string Key(const std::string& client, const std::string& suffix) {
  return sampledata::MatterKey(client, suffix);
}

std::string ProgramDirectory() {
  // The folder of the running executable, read from the /proc/self/exe link.
  return fs::read_symlink("/proc/self/exe").parent_path().string();
}

DataSet::DataSet() {
  data = dir / "d";
  reportFile = dir / "r.txt";
  registry = dir / "hklm.reg";
  options = sampledata::DefaultOptions();
  options.registryFile = registry.string();
  EnsureGlacTemplate(dir);
}

void DataSet::Build() { sampledata::BuildDataSet(data.string(), options); }

std::string DataSet::Param(int linesPerPage) const {
  return sampledata::ParameterString(options, "450415", reportFile.string(), linesPerPage);
}

int DataSet::Start(const std::string& input, const std::string& givenParam) {
  std::ofstream(dir / "in.txt") << input;
  const std::string program = ProgramDirectory() + "/Mergolt";
  const std::string param = givenParam.empty() ? Param() : givenParam;
  pid_t pid = ::fork();
  // The parent returns here with the child's id, or with -1 when fork failed; only the child runs
  // the lines below.
  if (pid != 0) return pid;
  ::setenv("MAROVELL_HKLM", registry.c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  if (fileSizeLimit >= 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec
    // The soft limit is in bytes; the hard limit stays unlimited.
    const struct rlimit limit{static_cast<rlim_t>(fileSizeLimit), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // In the data set's own folder, a report file named without a directory lands there.
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  // Standard output and standard error share output.txt, so Run reads both as one text.
  int in = ::open((dir / "in.txt").c_str(), O_RDONLY);
  int out = ::open((dir / "output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::execl(program.c_str(), "Mergolt", param.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

RunResult DataSet::Run(const std::string& input, const std::string& param) {
  RunResult result;
  int pid = Start(input, param);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = ReadFile(dir / "output.txt");
  return result;
}

FileRecords DataSet::Records(const std::string& name) const {
  FileRecords out;
  // A missing file gives an empty list, the same as an empty file.
  if (!fs::exists(data / name)) return out;
  for (const std::string& r : sampledata::ReadAllRecords((data / name).string()))
    out.push_back(r.substr(4));
  std::sort(out.begin(), out.end());
  return out;
}

Snapshot DataSet::Take() const {
  Snapshot s;
  for (const char* name : kSnapshotFiles) s[name] = Records(name);
  return s;
}

std::string DataSet::Report() const { return ReadFile(reportFile); }

std::vector<std::string> DataSet::ReportLines() const {
  std::vector<std::string> lines;
  std::string text = Report();
  size_t start = 0;
  // Lines are split at CRLF; any text after the last CRLF is dropped.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // The first two lines are the page header and the empty line after it.
  if (lines.size() >= 2) lines.erase(lines.begin(), lines.begin() + 2);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Snapshot Expected(const Snapshot& before, const std::vector<Move>& moves) {
  Snapshot out = KeyedFiles(before);
  for (auto& [name, records] : out) {
    bool everywhere = std::find(std::begin(kKeyedEverywhere), std::end(kKeyedEverywhere), name) !=
                      std::end(kKeyedEverywhere);
    for (std::string& data : records) {
      for (const Move& move : moves) {
        // For a file such as Cdesc.lf, a move with whole false leaves the old key in place.
        if (!everywhere && !move.whole) continue;
        // Moves apply in list order. For example, the moves A→B and then B→C carry A's records to
        // C, because the second move matches the key the first one wrote.
        MapKeyAt(data, 0, move);
        // FSplit.lf records carry a second key at byte 14, which is remapped as well.
        if (name == "FSplit.lf") MapKeyAt(data, 14, move);
      }
    }
    std::sort(records.begin(), records.end());
  }
  return out;
}

Snapshot KeyedFiles(const Snapshot& all) {
  Snapshot out;
  // at throws when the snapshot lacks a name, for example one not built by Take.
  for (const char* name : kKeyedEverywhere) out[name] = all.at(name);
  for (const char* name : kKeyedWholeMoves) out[name] = all.at(name);
  return out;
}

}  // namespace mergolt_e2e
