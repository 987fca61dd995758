// A data set the size of a large firm's, for timing the global change: many small clients,
// one client with a thousand matters, every file the change touches filled as the
// sample-data library fills it for one matter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/SampleData.h"

namespace mbench {

namespace fs = std::filesystem;

struct Shape {
  int clients = 10000;
  int mattersPerClient = 5;
  int feesPerMatter = 4;
  int bigMatters = 1000;
  int bigFeesPerMatter = 40;
  // Loads each file inside one engine transaction (the engine then commits once per file).
  bool loadInTransaction = true;
};

// A file the whole-client change moves records in, and the key whose first 7 bytes
// (record byte 5 on) hold the client code.
struct ClientKeyedFile {
  std::string name;
  int8_t key;
  // Record byte (from 1) of a second matter key that names the client too; 0 when none.
  size_t secondKeyAt = 0;
};

// Every file a whole-client change moves the client's records in.
const std::vector<ClientKeyedFile>& ClientKeyedFiles();

class BigDataSet {
 public:
  // Builds the data set in a fresh temporary directory (removed again by the destructor).
  explicit BigDataSet(const Shape& shape);
  ~BigDataSet();
  BigDataSet(const BigDataSet&) = delete;
  BigDataSet& operator=(const BigDataSet&) = delete;

  // Seven characters, left-justified, as the files hold them.
  static std::string Code(const std::string& client);

  const Shape shape;
  fs::path dir, data, registry, report;
  sampledata::Options options;
  const std::string bigClient = "BIG";
  int64_t recordsLoaded = 0;
  double loadSeconds = 0;

 private:
  void Load();
};

// Records of a file whose record bytes 5-11 hold the client (and, separately, those whose
// second key at secondKeyAt does).
struct ClientRecordCount {
  int64_t first = 0, second = 0;
};
ClientRecordCount CountClientRecords(const fs::path& path, const ClientKeyedFile& file,
                                     const std::string& client7);

}  // namespace mbench
