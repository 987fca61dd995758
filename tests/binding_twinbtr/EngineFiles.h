// Test fixtures over the real record engine: loads it by its DLL name and creates record
// files through the engine's Create operation (in a test_support::TempDir of the test's own).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"
#include "tests/platform/TempDir.h"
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

}  // namespace engine_test
