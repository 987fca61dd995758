// Test data for the invoice number reset program: a fee file made with the record engine's
// Create operation, a registry file that points at it, and a second engine client that
// holds locks on it, as another workstation would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/TempDir.h"

namespace tallytest {

// The header record's key: 26 bytes 0x01.
const std::string kHeaderKey(26, '\x01');
// The 76 bytes the reset writes after the 4-byte prefix, spelled out byte by byte.
std::string ExpectedHeaderImage();

// Loads and starts the engine in this process (once).
void StartEngine();

// Creates Fee.lf in dir: 80-byte records, key 0 the automatic number in bytes 1-4, key 1
// bytes 5-30 with duplicates. Other record lengths and a missing key 1 make faulty files.
void CreateFeeFile(const std::filesystem::path& dir, uint16_t recordLength = 80,
                   bool withKey1 = true, uint16_t fileFlags = 0);
// A fee record of 80 bytes: 4 zero bytes (the engine numbers it), the 26-byte key and filler.
std::string FeeRecord(const std::string& key, char filler);

// Registry file with the MVWIN alias key; its PhysicalName is written only when given.
void WriteRegistry(const std::filesystem::path& file, const std::string* physicalName);

// One engine client with Fee.lf of dir open; a client id of its own unless `process` is set
// (then it is this process's client, as a separate program's would be).
class FeeClient {
 public:
  FeeClient(const std::filesystem::path& dir, bool process);
  ~FeeClient();
  FeeClient(const FeeClient&) = delete;
  FeeClient& operator=(const FeeClient&) = delete;

  void Insert(const std::string& record);
  // Every record in automatic-number order.
  std::vector<std::string> Records();
  // Reads the header with a single no-wait record lock, held until Release.
  void LockHeader();
  // Begins an exclusive transaction and reads the header in it: the file is locked for
  // every other client until Release.
  void LockFileInTransaction();
  void Release();

 private:
  int16_t Call(uint16_t operation, void* data, uint16_t* length, void* key, int8_t keyNumber);
  uint8_t posBlock_[128] = {};
  uint8_t clientId_[16] = {};
  bool useClientId_;
  bool inTransaction_ = false;
};

}  // namespace tallytest
