/*
 * Builds fee-file fixtures through the record engine and drives a second engine client against
 * them. CreateFeeFile sends a Create built by CreateRecord, while FeeRecord and
 * ExpectedHeaderImage produce record bytes and WriteRegistry writes the alias that locates the
 * data. FeeClient opens Fee.lf with its own position block, inserts, reads in key 0 order, and
 * holds a record lock or a transaction until Release, which its destructor also runs before
 * closing. Engine failures become std::runtime_error through Check, naming the step.
 */
#include "tests/invreset/FeeFiles.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"
#include "tests/platform/TempRegistry.h"
#include "tools/CreateRecord.h"

namespace tallytest {
namespace fs = std::filesystem;

namespace {

namespace ops = btrieve::ops;

// Every nonzero status counts as failure; callers that accept end of file test for it before
// calling this.
void Check(int16_t status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + ": status " + std::to_string(status));
}

std::string FeePath(const fs::path& dir) { return (dir / "Fee.lf").string(); }

}  // namespace

std::string ExpectedHeaderImage() {
  // Field sizes add up to 26+8+1+1+4+6+4+4+6+16 = 76 bytes, numbered from 5 because the 4-byte
  // automatic number comes first.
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

void StartEngine() {
  int16_t status = LoadBtrieveEngine("", nullptr);
  // An engine already started by an earlier call is accepted, so each helper may call this again.
  if (status != btrieve::kOk && status != btrieve::kAlreadyInitialized)
    Check(status, "engine start");
}

void CreateFeeFile(const fs::path& dir, uint16_t recordLength, bool withKey1,
                   uint16_t fileFlags) {
  StartEngine();
  // Key 0 is bytes 1-4, auto-increment; the optional key 1 covers bytes 5-30 with duplicates, so
  // the header key can be found by key number 1.
  std::vector<btrtools::Key> keys{{{1, 4, 0, btrieve::kAutoIncrement}}};
  if (withKey1) {
    keys.push_back({{5, 26,
                     btrieve::kKeyDuplicates | btrieve::kKeyModifiable | btrieve::kKeyExtendedType,
                     btrieve::kString}});
  }
  std::string create = btrtools::CreateRecord(recordLength, keys, fileFlags, {}, 1024);
  uint8_t posBlock[btrieve::kPositionBlockSize] = {};
  auto length = static_cast<uint16_t>(create.size());
  std::string name = FeePath(dir);
  // The file name is passed as the key buffer, as Create expects; any existing file in dir is
  // subject to the engine's create rules.
  Check(CallBtrieve(ops::kCreate, posBlock, create.data(), &length, name.data(), 255, 0, nullptr),
        "create");
}

std::string FeeRecord(const std::string& key, char filler) {
  std::string record(4, '\0');
  record += key;
  record.resize(80, filler);
  return record;
}

void WriteRegistry(const fs::path& file, const std::string* physicalName) {
  std::string sections = "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVWIN]\r\n";
  if (physicalName) sections += "\"PhysicalName\"=\"" + *physicalName + "\"\r\n";
  sections += "\"Other\"=\"x\"\r\n";
  test_support::WriteRegistryFile(file.string(), sections);
}

FeeClient::FeeClient(const fs::path& dir, bool process) : useClientId_(!process) {
  StartEngine();
  // Ids come from an atomic counter, so each FeeClient in this process gets distinct bytes 12-15
  // after the "TT" prefix.
  static std::atomic<int> next{1};
  std::memcpy(clientId_, "TT", 2);
  int id = next++;
  std::memcpy(clientId_ + 12, &id, sizeof id);
  std::string name = FeePath(dir);
  uint16_t length = 0;
  char owner = 0;
  Check(Call(ops::kOpen, &owner, &length, name.data(), 0), "open");
}

// Locks and the transaction are dropped before Close; Reset ends the private client id's session,
// which the process's own client never needs.
FeeClient::~FeeClient() {
  Release();
  uint16_t length = 0;
  Call(ops::kClose, nullptr, &length, nullptr, 0);
  if (useClientId_) {
    uint16_t none = 0;
    CallBtrieve(ops::kReset, posBlock_, nullptr, &none, nullptr, 0, 0, clientId_);
  }
}

int16_t FeeClient::Call(uint16_t operation, void* data, uint16_t* length, void* key,
                        int8_t keyNumber) {
  // Callers may pass a null key; the engine then still receives a zeroed 256-byte buffer, matching
  // the 255 length given.
  uint8_t keyBuffer[256] = {};
  if (!key) key = keyBuffer;
  return CallBtrieve(operation, posBlock_, data, length, key, 255, keyNumber,
                     useClientId_ ? clientId_ : nullptr);
}

void FeeClient::Insert(const std::string& record) {
  std::string copy = record;
  uint16_t length = static_cast<uint16_t>(copy.size());
  uint8_t key[256] = {};
  Check(Call(ops::kInsert, copy.data(), &length, key, 0), "insert");
}

std::vector<std::string> FeeClient::Records() {
  std::vector<std::string> records;
  // GetFirst on the first pass, GetNext afterwards, until end of file ends the loop normally.
  for (uint16_t read = ops::kGetFirst;; read = ops::kGetNext) {
    // Room for the variable part of a record that runs past the fee record's length.
    std::string record(1024, '\0');
    // The length is reset every pass because the engine overwrites it with the returned record's
    // size.
    uint16_t length = static_cast<uint16_t>(record.size());
    uint8_t key[256] = {};
    int16_t status = Call(read, record.data(), &length, key, 0);
    if (status == btrieve::kEndOfFile) return records;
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
  // The no-wait bias makes a header already locked elsewhere fail with a status, which Check turns
  // into an exception instead of blocking.
  Check(Call(ops::kGetEqual + btrieve::bias::kSingleNoWait, record.data(), &length, key.data(), 1),
        "locking read");
}

void FeeClient::LockFileInTransaction() {
  uint16_t none = 0;
  Check(Call(ops::kBeginTransaction, nullptr, &none, nullptr, 0), "begin exclusive transaction");
  inTransaction_ = true;
  std::string record(80, '\0');
  uint16_t length = 80;
  uint8_t key[256] = {};
  int16_t status = Call(ops::kGetFirst, record.data(), &length, key, 0);
  // An empty file still leaves the transaction open, so the lock holds even without a record.
  if (status != btrieve::kEndOfFile) Check(status, "read in transaction");
}

void FeeClient::Release() {
  uint16_t none = 0;
  if (inTransaction_) {
    // Aborting rather than ending keeps the file unchanged by anything done inside the
    // transaction.
    Call(ops::kAbortTransaction, nullptr, &none, nullptr, 0);
    inTransaction_ = false;
  }
  uint8_t position[4] = {};
  uint16_t length = sizeof position;
  // The single-record lock (any key number from 0), then every multiple-record lock (-2).
  Call(ops::kUnlock, position, &length, nullptr, 0);
  Call(ops::kUnlock, position, &length, nullptr, -2);
}

}  // namespace tallytest
