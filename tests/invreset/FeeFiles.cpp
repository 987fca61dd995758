#include "tests/invreset/FeeFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "binding/BtrIntrf.h"

namespace tallytest {
namespace fs = std::filesystem;

namespace {

#pragma pack(push, 1)
struct FileSpec {
  uint16_t recordLength;
  uint16_t pageSize;
  uint16_t keyCount;
  uint32_t recordCount;
  uint16_t fileFlags;
  uint16_t reserved;
  uint16_t unusedPages;
};
struct KeySpec {
  uint16_t position;
  uint16_t length;
  uint16_t flags;
  uint32_t uniqueValues;
  uint8_t extType;
  uint8_t nullValue;
  uint16_t reserved;
  uint8_t manualKeyNumber;
  uint8_t collationNumber;
};
struct FeeCreate {
  FileSpec file;
  KeySpec keys[2];
};
#pragma pack(pop)
static_assert(sizeof(FileSpec) == 16 && sizeof(KeySpec) == 16 && sizeof(FeeCreate) == 48);

constexpr uint16_t kDuplicates = 0x1, kModifiable = 0x2, kExtended = 0x100;
constexpr uint8_t kString = 0, kAutoIncrement = 15;

void Check(int16_t status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + ": status " + std::to_string(status));
}

std::string FeePath(const fs::path& dir) { return (dir / "Fee.lf").string(); }

}  // namespace

std::string ExpectedHeaderImage() {
  std::string image(26, '\x01');                                   // bytes 5-30
  image += "  211350";                                             // 31-38
  image += '\x01';                                                 // 39
  image += ' ';                                                    // 40
  image += std::string("\x00\x00\x00\x0F", 4);                     // 41-44
  image += std::string("\x00\x00\x00\x00\x00\x0F", 6);             // 45-50
  image += "    ";                                                 // 51-54
  image += std::string("\x00\x00\x00\x0F", 4);                     // 55-58
  image += std::string("\x00\x00\x00\x00\x00\x0F", 6);             // 59-64
  image += std::string(16, '\x01');                                // 65-80
  return image;
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          ("tallyset-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void StartEngine() {
  int16_t status = LoadBtrieveEngine("", nullptr);
  if (status != 0 && status != kStatusAlreadyInitialized) Check(status, "engine start");
}

void CreateFeeFile(const fs::path& dir, uint16_t recordLength, bool withKey1,
                   uint16_t fileFlags) {
  StartEngine();
  FeeCreate create{};
  create.file.recordLength = recordLength;
  create.file.fileFlags = fileFlags;
  create.file.pageSize = 1024;
  create.file.keyCount = withKey1 ? 2 : 1;
  create.keys[0] = {1, 4, kExtended, 0, kAutoIncrement, 0, 0, 0, 0};
  create.keys[1] = {5, 26, kDuplicates | kModifiable | kExtended, 0, kString, 0, 0, 0, 0};
  uint8_t posBlock[128] = {};
  uint16_t length = withKey1 ? sizeof create : sizeof create - sizeof(KeySpec);
  std::string name = FeePath(dir);
  Check(CallBtrieve(14, posBlock, &create, &length, name.data(), 255, 0, nullptr), "create");
}

std::string FeeRecord(const std::string& key, char filler) {
  std::string record(4, '\0');
  record += key;
  record.resize(80, filler);
  return record;
}

void WriteRegistry(const fs::path& file, const std::string* physicalName) {
  std::ofstream out(file);
  out << "Windows Registry Editor Version 5.00\r\n\r\n"
      << "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n";
  if (physicalName) out << "\"PhysicalName\"=\"" << *physicalName << "\"\r\n";
  out << "\"Other\"=\"x\"\r\n";
}

FeeClient::FeeClient(const fs::path& dir, bool process) : useClientId_(!process) {
  StartEngine();
  static std::atomic<int> next{1};
  std::memcpy(clientId_, "TT", 2);
  int id = next++;
  std::memcpy(clientId_ + 12, &id, sizeof id);
  std::string name = FeePath(dir);
  uint16_t length = 0;
  char owner = 0;
  Check(Call(0, &owner, &length, name.data(), 0), "open");
}

FeeClient::~FeeClient() {
  Release();
  uint16_t length = 0;
  Call(1, nullptr, &length, nullptr, 0);
  if (useClientId_) {
    uint16_t none = 0;
    CallBtrieve(28, posBlock_, nullptr, &none, nullptr, 0, 0, clientId_);  // reset the client
  }
}

int16_t FeeClient::Call(uint16_t op, void* data, uint16_t* length, void* key, int8_t keyNumber) {
  uint8_t keyBuffer[256] = {};
  if (!key) key = keyBuffer;
  return CallBtrieve(op, posBlock_, data, length, key, 255, keyNumber,
                     useClientId_ ? clientId_ : nullptr);
}

void FeeClient::Insert(const std::string& record) {
  std::string copy = record;
  uint16_t length = static_cast<uint16_t>(copy.size());
  uint8_t key[256] = {};
  Check(Call(2, copy.data(), &length, key, 0), "insert");
}

std::vector<std::string> FeeClient::Records() {
  std::vector<std::string> records;
  for (uint16_t op = 12;; op = 6) {
    // Room for the variable part of a record that runs past the fee record's length.
    std::string record(1024, '\0');
    uint16_t length = static_cast<uint16_t>(record.size());
    uint8_t key[256] = {};
    int16_t status = Call(op, record.data(), &length, key, 0);
    if (status == 9) return records;
    Check(status, "read");
    record.resize(length);
    records.push_back(record);
  }
}

void FeeClient::LockHeader() {
  std::string record(80, '\0');
  uint16_t length = 80;
  std::string key = kHeaderKey;
  key.resize(256, '\0');
  Check(Call(5 + 200, record.data(), &length, key.data(), 1), "locking read");
}

void FeeClient::LockFileInTransaction() {
  uint16_t none = 0;
  Check(Call(19, nullptr, &none, nullptr, 0), "begin exclusive transaction");
  inTransaction_ = true;
  std::string record(80, '\0');
  uint16_t length = 80;
  uint8_t key[256] = {};
  int16_t status = Call(12, record.data(), &length, key, 0);
  if (status != 9) Check(status, "read in transaction");
}

void FeeClient::Release() {
  uint16_t none = 0;
  if (inTransaction_) {
    Call(21, nullptr, &none, nullptr, 0);
    inTransaction_ = false;
  }
  uint8_t position[4] = {};
  uint16_t length = sizeof position;
  // The single-record lock (any key number from 0), then every multiple-record lock (-2).
  Call(27, position, &length, nullptr, 0);
  Call(27, position, &length, nullptr, -2);
}

}  // namespace tallytest
