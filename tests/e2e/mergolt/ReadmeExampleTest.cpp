// The README's worked example of a Mergolt run, read from the README as it stands and run on
// the sample data set: what an administrator copies from it is what works.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/e2e/mergolt/MergoltRunner.h"

namespace mergolt_e2e {
namespace {

// The README's section of that title, from its heading to the next.
std::string ReadmeSection(const std::string& title) {
  std::ifstream in(README_FILE);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t start = all.find("\n## " + title + "\n");
  if (start == std::string::npos) return {};
  return all.substr(start, all.find("\n## ", start + 1) - start);
}

// The lines, without their indent, of the first indented block after the first line that
// holds lead.
std::vector<std::string> BlockAfter(const std::string& section, const std::string& lead) {
  std::istringstream in(section);
  std::vector<std::string> lines;
  bool seen = false;
  for (std::string line; std::getline(in, line);) {
    if (!seen) {
      seen = line.find(lead) != std::string::npos;
    } else if (line.rfind("    ", 0) == 0) {
      lines.push_back(line.substr(4));
    } else if (!lines.empty()) {
      break;
    }
  }
  return lines;
}

// What a shell command prints.
std::string ShellOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(MergoltReadme, WorkedExampleRunsOnTheSampleDataAsTheReadmeSays) {
  const std::string section = ReadmeSection("Running Mergolt");
  ASSERT_FALSE(section.empty()) << README_FILE;
  std::string printf;
  for (const std::string& line : BlockAfter(section, "A worked example")) {
    const size_t at = line.find("\"$(printf ");
    if (at != std::string::npos) printf = line.substr(at + 3, line.rfind(")\"") - at - 3);
  }
  ASSERT_FALSE(printf.empty()) << section;
  const std::vector<std::string> shown = BlockAfter(section, "gives this string");
  ASSERT_EQ(shown.size(), 1u) << section;
  const std::string param = shown[0];
  EXPECT_EQ(param.size(), 159u);
  EXPECT_EQ(ShellOutput(printf), param) << "the command gives the string the README shows";

  DataSet set;  // the sample data set, as make_sample_data builds it
  set.Build();
  const Snapshot before = set.Take();
  // Cut before the lines per page, the string is refused before anything is read or written.
  RunResult r = set.Run("", param.substr(0, 136));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unable to parse input command line."), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(set.dir / "report.txt"));
  EXPECT_EQ(set.Take(), before);

  r = set.Run("", param);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("1 matter(s) named in the work list could not be found in the case "
                          "file: ACME-777."),
            std::string::npos)
      << r.output;
  // The report file was named without a directory: it is in the folder the program ran in.
  set.reportFile = set.dir / "report.txt";
  EXPECT_EQ(set.Report().rfind("Printed on 04/15/2025 at ", 0), 0u) << set.Report();
  EXPECT_EQ(set.ReportLines(), BlockAfter(section, "below its page header"));
  EXPECT_FALSE(set.Records("Glac01").empty()) << "the moved fees and bills are posted";
  EXPECT_NE(set.Records("CmData/MGRDT005.Lcm"), before.at("CmData/MGRDT005.Lcm"))
      << "the communication file leads to the manager file";
}

}  // namespace
}  // namespace mergolt_e2e
