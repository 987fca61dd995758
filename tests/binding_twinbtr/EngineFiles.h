// Test fixtures over the real record engine: loads it by its DLL name, gives each test a
// directory of its own, and creates record files through the engine's Create operation.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"

namespace engine_test {

struct KeySegment {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags;  // 0x10: another segment of the same key follows
  uint8_t extType = 0;
  uint8_t collation = 0;  // number of the file's collating sequence (flag 0x20)
};

using Collation = std::array<uint8_t, 265>;

// The create record: file descriptor, one 16-byte descriptor per key segment, then
// the collating sequences.
inline std::vector<uint8_t> CreateRecord(uint16_t recordLength,
                                         const std::vector<KeySegment>& segments,
                                         const std::vector<Collation>& collations,
                                         uint16_t fileFlags) {
  std::vector<uint8_t> record(16 + 16 * segments.size() + 265 * collations.size(), 0);
  uint16_t keys = 0;
  for (const KeySegment& s : segments)
    if (!(s.flags & 0x10)) ++keys;
  const uint16_t pageSize = 4096;
  std::memcpy(&record[0], &recordLength, 2);
  std::memcpy(&record[2], &pageSize, 2);
  std::memcpy(&record[4], &keys, 2);
  std::memcpy(&record[10], &fileFlags, 2);
  size_t offset = 16;
  for (const KeySegment& s : segments) {
    const uint16_t flags = static_cast<uint16_t>(s.flags | (s.extType ? 0x100 : 0));
    std::memcpy(&record[offset], &s.position, 2);
    std::memcpy(&record[offset + 2], &s.length, 2);
    std::memcpy(&record[offset + 4], &flags, 2);
    record[offset + 10] = s.extType;
    record[offset + 15] = s.collation;
    offset += 16;
  }
  for (const Collation& c : collations) {
    std::memcpy(&record[offset], c.data(), c.size());
    offset += 265;
  }
  return record;
}

// Creates (or replaces) a record file; returns the engine's status.
inline int16_t CreateRecordFile(const std::string& path, uint16_t recordLength,
                                const std::vector<KeySegment>& segments,
                                const std::vector<Collation>& collations = {},
                                uint16_t fileFlags = 0) {
  std::vector<uint8_t> record = CreateRecord(recordLength, segments, collations, fileFlags);
  uint8_t posBlock[128] = {};
  std::vector<char> key(path.begin(), path.end());
  key.resize(std::max<size_t>(key.size() + 1, 256), '\0');
  uint16_t length = static_cast<uint16_t>(record.size());
  return CallBtrieve(14, posBlock, record.data(), &length, key.data(), 255, 0, nullptr);
}

// A collating sequence: 0xAC, an 8-byte name, then the 256-byte translation table.
inline Collation MakeCollation(const char* name, uint8_t (*map)(uint8_t)) {
  Collation c{};
  c[0] = 0xAC;
  std::memcpy(&c[1], name, std::min<size_t>(8, std::strlen(name)));
  for (int i = 0; i < 256; ++i) c[9 + i] = map(static_cast<uint8_t>(i));
  return c;
}

// Loads the engine once for the whole test program and unloads it at the end.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const int16_t status = LoadBtrieveEngine("", "wbtrv32.dll");
    ASSERT_TRUE(status == 0 || status == 1016) << "engine status " << status;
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
