// Test fixtures over the real record engine: loads it by its DLL name, gives each test a
// directory of its own, and creates record files through the engine's Create operation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"
#include "tools/CreateRecord.h"

namespace engine_test {

// Creates (or replaces) a record file whose key segments are listed as the Create record
// lists them (flag 0x10: another segment of the same key follows); returns the engine's
// status.
inline int16_t CreateRecordFile(const std::string& path, uint16_t recordLength,
                                const std::vector<btrtools::Segment>& segments,
                                const std::vector<std::string>& collations = {},
                                uint16_t fileFlags = 0) {
  std::string record =
      btrtools::CreateRecord(recordLength, btrtools::KeysOf(segments), fileFlags, collations);
  uint8_t posBlock[btrieve::kPositionBlockSize] = {};
  std::vector<char> key(path.begin(), path.end());
  key.resize(std::max<size_t>(key.size() + 1, btrieve::kKeyBufferSize), '\0');
  uint16_t length = static_cast<uint16_t>(record.size());
  return CallBtrieve(btrieve::ops::kCreate, posBlock, record.data(), &length, key.data(),
                     btrieve::kKeyBufferSize - 1, 0, nullptr);
}

// Loads the engine once for the whole test program and unloads it at the end.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const int16_t status = LoadBtrieveEngine("", kDefaultBtrieveDll);
    ASSERT_TRUE(status == btrieve::kOk || status == btrieve::kAlreadyInitialized)
        << "engine status " << status;
  }
  void TearDown() override { UnloadBtrieveEngine(); }
};

// A directory of the test's own, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "recengine-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace engine_test
