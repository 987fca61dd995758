// The record engine alone doing what a whole-client change does to the files: every record
// whose key starts with one client code is found, deleted and inserted again under another,
// all in one multiple-lock transaction, through the engine's own entry point.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/mergolt/BigDataSet.h"

namespace mbench {

struct MoveFigures {
  int64_t records = 0;
  double seconds = 0;              // search, delete and insert of every record, and the commit
  double deleteInsertSeconds = 0;  // the delete and insert calls alone
};

// Moves the records of client `from` to client `to` (both 7 characters) in every file.
MoveFigures MoveClientRecords(const std::filesystem::path& dataDir,
                              const std::vector<ClientKeyedFile>& files, const std::string& from,
                              const std::string& to);

}  // namespace mbench
