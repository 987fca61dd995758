/*
 * Moves every record of one client code to another through the record engine's entry point, as a
 * whole-client change does, and times it. MoveClientRecords opens one EngineFile per listed file,
 * begins a single multiple-lock transaction and hands each file in turn to MoveFile. MoveFile
 * repeatedly searches from the old code, rewrites the code bytes and deletes and then reinserts
 * the record. An exception from any file aborts the transaction and is rethrown; otherwise the
 * transaction ends and the figures are returned. The files close only when `open` goes out of
 * scope, after the transaction has ended or been aborted.
 */
#include "bench/mergolt/EngineMove.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"

namespace mbench {
namespace {

using Clock = std::chrono::steady_clock;

namespace ops = btrieve::ops;
using btrieve::kEndOfFile;
using btrieve::kKeyNotFound;
using btrieve::kOk;
// The two bias values are added onto the begin opcode, making one operation code for a concurrent,
// multiple-lock, no-wait transaction.
constexpr uint16_t kOpBeginMultipleLock =
    ops::kBeginTransaction + btrieve::bias::kConcurrent + btrieve::bias::kMultipleNoWait;
// Length passed as the key buffer size on every call; a path to open must fit in it together with
// its terminating zero.
constexpr size_t kKeySize = 255;
constexpr size_t kDataSize = 4096;
// Client codes are 7 bytes, held from record offset 4 (record byte 5 counted from 1).
constexpr size_t kCodeLength = 7;

// Every nonzero engine status ends up here as a sampledata::Error that names the operation, which
// lets MoveClientRecords abort on any failure.
[[noreturn]] void Fail(const std::string& what, int16_t status) {
  throw sampledata::Error(what + " failed with engine status " + std::to_string(status) + ".");
}

// Transaction calls get a throwaway position block and key buffer of their own, so they never
// disturb an open file's position.
void Transaction(uint16_t op) {
  uint8_t pos[128] = {};
  uint8_t key[kKeySize] = {};
  uint16_t length = 0;
  if (int16_t st = CallBtrieve(op, pos, nullptr, &length, key, kKeySize, 0, nullptr))
    Fail("Transaction operation " + std::to_string(op), st);
}

class EngineFile {
 public:
  // The zero-terminated path goes into the key buffer, where the open call reads the file name. A
  // path of kKeySize bytes or more is rejected before the copy, so the terminator always fits.
  EngineFile(const std::filesystem::path& path, int8_t key) : path_(path.string()), key_(key) {
    if (path_.size() >= kKeySize) throw sampledata::Error("The path " + path_ + " is too long.");
    std::memcpy(keyBuffer_, path_.c_str(), path_.size() + 1);
    uint16_t length = 0;
    if (int16_t st = Call(ops::kOpen, nullptr, length, 0)) Fail("Opening " + path_, st);
  }
  // The close status is ignored, so the destructor never throws.
  ~EngineFile() {
    uint16_t length = 0;
    Call(ops::kClose, nullptr, length, 0);
  }
  EngineFile(const EngineFile&) = delete;
  EngineFile& operator=(const EngineFile&) = delete;

  // The first record at or after client + the lowest bytes, whatever its client; false past
  // the last record.
  bool FindFrom(const std::string& client, std::string& record) {
    // Zeroing the buffer first makes the bytes after the code the lowest possible. For "BIG    "
    // the search key is those 7 bytes followed by zeros, which lands on the client's first record.
    std::memset(keyBuffer_, 0, kKeySize);
    std::memcpy(keyBuffer_, client.data(), client.size());
    // Goes in as the buffer size and comes back as the found record's length.
    uint16_t length = kDataSize;
    const int16_t st = Call(ops::kGetGreaterOrEqual, data_, length, key_);
    // No record at or after the key; this ends the caller's loop.
    if (st == kEndOfFile || st == kKeyNotFound) return false;
    if (st != kOk) Fail("Searching " + path_, st);
    record.assign(reinterpret_cast<const char*>(data_), length);
    return true;
  }
  // Deletes the record the previous FindFrom positioned on, through the shared position block.
  void DeleteCurrent() {
    uint16_t length = 0;
    if (int16_t st = Call(ops::kDelete, nullptr, length, key_)) Fail("Deleting from " + path_, st);
  }
  void Insert(std::string& record) {
    auto length = static_cast<uint16_t>(record.size());
    if (int16_t st = Call(ops::kInsert, record.data(), length, key_))
      Fail("Inserting into " + path_, st);
  }

 private:
  // Every call shares pos_ and keyBuffer_, so the open must come first and each call acts on the
  // position left by the one before.
  int16_t Call(uint16_t op, void* data, uint16_t& length, int8_t key) {
    return CallBtrieve(op, pos_, data, &length, keyBuffer_, kKeySize, key, nullptr);
  }

  std::string path_;
  int8_t key_;
  uint8_t pos_[128] = {};
  uint8_t keyBuffer_[kKeySize] = {};
  uint8_t data_[kDataSize] = {};
};

// One file's records of the client, each searched for afresh as the program does.
void MoveFile(EngineFile& file, const ClientKeyedFile& spec, const std::string& from,
              const std::string& to, MoveFigures& figures) {
  std::string record;
  // Each pass searches again from the old code instead of stepping on. The rewritten record now
  // sorts under the new code, so the next search finds the next one still under the old code. The
  // loop stops at a record of another client or past the last record.
  while (file.FindFrom(from, record) && record.compare(4, kCodeLength, from) == 0) {
    record.replace(4, kCodeLength, to);
    // secondKeyAt counts from 1, hence the -1. It is 0 when the file has no second key, and that
    // key is only rewritten when it also names the old client.
    if (spec.secondKeyAt != 0 && record.compare(spec.secondKeyAt - 1, kCodeLength, from) == 0)
      record.replace(spec.secondKeyAt - 1, kCodeLength, to);
    record.replace(0, 4, 4, '\0');  // a new automatic number, as the program's inserts get
    // Only the delete and insert go into deleteInsertSeconds; the search counts in the overall
    // seconds alone.
    const auto t0 = Clock::now();
    file.DeleteCurrent();
    file.Insert(record);
    figures.deleteInsertSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ++figures.records;
  }
}

}  // namespace

MoveFigures MoveClientRecords(const std::filesystem::path& dataDir,
                              const std::vector<ClientKeyedFile>& files, const std::string& from,
                              const std::string& to) {
  sampledata::EnsureEngine();
  std::vector<std::unique_ptr<EngineFile>> open;
  // Every file is opened before the clock starts, so the opens are not timed.
  for (const ClientKeyedFile& f : files) open.push_back(std::make_unique<EngineFile>(dataDir / f.name, f.key));
  MoveFigures figures;
  const auto t0 = Clock::now();
  Transaction(kOpBeginMultipleLock);
  try {
    for (size_t i = 0; i < files.size(); ++i) MoveFile(*open[i], files[i], from, to, figures);
  } catch (...) {
    Transaction(ops::kAbortTransaction);
    throw;
  }
  Transaction(ops::kEndTransaction);
  // Covers the searches, deletes and inserts of all files and the end of the transaction.
  figures.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return figures;
}

}  // namespace mbench
