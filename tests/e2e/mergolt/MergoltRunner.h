// Runs the Mergolt program on a data set of its own and takes snapshots of its files.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/platform/TempDir.h"
#include "tools/SampleData.h"

namespace mergolt_e2e {

namespace fs = std::filesystem;

// Every record of a file from byte 5 on (the automatic number is renewed by every rewrite),
// sorted, so that two snapshots compare as multisets.
using FileRecords = std::vector<std::string>;
using Snapshot = std::map<std::string, FileRecords>;

// A matter that a run moves: its records in the files the move touches end under newKey.
struct Move {
  std::string oldKey, newKey;
  bool whole;  // descriptions, addresses and fee splits move too (not for a single-matter merge)
};

struct RunResult {
  int status = -1;
  std::string output;  // what the program printed on the terminal
};

class DataSet {
 public:
  // A fresh directory with the registry file and a report path short enough for the
  // parameter string.
  DataSet();

  void Build();
  // The program with the given parameter string (that of the options when empty), run in
  // dir; input is typed on the terminal.
  RunResult Run(const std::string& input = "", const std::string& param = "");
  // Starts the program and returns its process id (output goes to output.txt).
  int Start(const std::string& input = "", const std::string& param = "");

  std::string Param(int linesPerPage = 66) const;
  Snapshot Take() const;
  std::string Report() const;
  std::vector<std::string> ReportLines() const;  // after the page header and its empty line
  FileRecords Records(const std::string& name) const;

  test_support::TempDir temp{"mg"};
  fs::path dir = temp.path();
  fs::path data, reportFile, registry;
  // Set in the program's environment (no display otherwise: it runs on the terminal).
  std::map<std::string, std::string> environment;
  // The program's file size limit (ulimit -f), with SIGXFSZ ignored: a write past it fails
  // as on a full disk.
  long long fileSizeLimit = -1;
  sampledata::Options options;
};

// The files a run may change, as they should be after these moves (the case and client
// files, the Glac file and the manager file are checked on their own).
Snapshot Expected(const Snapshot& before, const std::vector<Move>& moves);
// Only the files Expected describes.
Snapshot KeyedFiles(const Snapshot& all);

std::string Key(const std::string& client, const std::string& suffix);
std::string ProgramDirectory();

}  // namespace mergolt_e2e
