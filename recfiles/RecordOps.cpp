#include "recfiles/RecordOps.h"

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "engines/btrieve/BtrApi.h"
#include "recfiles/OpenFiles.h"

namespace {

using btrieve::kEndOfFile;
using btrieve::kKeyNotFound;
using btrieve::kNoTransaction;
namespace ops = btrieve::ops;
constexpr int16_t kNotOpen = btrieve::kFileNotOpen;
constexpr int16_t kBufferTooShort = btrieve::kDataBufferTooShort;
// Begin Transaction of the layer: concurrent, with or without multiple no-wait locks.
constexpr uint16_t kOpBeginConcurrent = ops::kBeginTransaction + btrieve::bias::kConcurrent;
constexpr uint16_t kOpBeginMultipleLock = kOpBeginConcurrent + btrieve::bias::kMultipleNoWait;

// A lock argument of 1 asks for the single no-wait lock, 2 for the multiple one.
constexpr uint16_t kLockBiasStep = btrieve::bias::kSingleNoWait;
static_assert(2 * kLockBiasStep == btrieve::bias::kMultipleNoWait);

// The key-only gets (get operation + 50, with or without a lock bias) return no record.
bool IsKeyOnly(uint16_t op) { return op % 100 >= ops::kKeyOnly; }

uint16_t LockedOp(uint8_t lock, uint16_t op) {
  return static_cast<uint16_t>((lock & 127) * kLockBiasStep + op);
}

// One read into the caller's buffer with the file's record length as data length. A
// buffer that cannot hold a record is refused before the engine could write past it.
int16_t ReadInto(TWinBtr& btr, TBytes& buffer, uint16_t op) {
  uint16_t length = btr.BufferSize();
  if (IsKeyOnly(op)) {
    length = static_cast<uint16_t>(std::min<size_t>(length, buffer.size()));
  } else if (buffer.size() < length) {
    btr.SetStatus(kBufferTooShort);
    return kBufferTooShort;
  }
  return btr.TryDirectCall(op, buffer.data(), length);
}

[[noreturn]] void RaiseRecordLock() { throw EAbort(std::string(kRecordLockMessage)); }

int LowestNumberInUse() {
  for (int n = 0; n < kFileSlotCount; ++n)
    if (FileSlots[n].Btr) return n;
  return -1;
}

// Begins a transaction through the lowest number in use. A failed begin records nothing:
// whatever TransactionFile said before still holds.
void Begin(uint16_t op, std::string_view failureLead) {
  const int n = LowestNumberInUse();
  if (n < 0)
    throw EAbort(
        "No files are currently opened.\r\rYou must have a file open to begin a transaction.");
  const int16_t status = FileBtr(static_cast<uint8_t>(n)).TryDirectCall(op, nullptr, 0);
  if (status != 0) RaiseStatusMessage(failureLead, status);
  TransactionFile = static_cast<int16_t>(n);
}

// Ends the transaction through the number it was begun with. A refused commit ends it too:
// whatever the engine may still hold of it is rolled back at once, so the caller hears of
// the failure once and no transaction stays open (the engine has usually ended it already
// and answers that roll-back with 39, which says nothing new). A refused roll-back stays
// recorded, so the caller can try again; unless the engine says there is none, for then a
// roll-back could only fail the same way.
void End(bool commit) {
  const char* lead =
      commit ? "Unable to commit a transaction." : "Unable to roll back a transaction.";
  if (TransactionFile < 0) throw EAbort(std::string(lead) + "\r\rNo active transaction!");
  // The engine keeps one transaction per client, whatever file it was begun through: when
  // that file has been closed since, any other number ends it, and with none open a
  // position block of no file does; else the transaction could never be ended again.
  int n = TransactionFile;
  if (!FileSlots[n].Btr) n = LowestNumberInUse();
  TWinBtr noFile;
  TWinBtr& btr = n >= 0 ? *FileSlots[n].Btr : noFile;
  const int16_t status = EngineStatus([&] {
    if (commit) btr.EndTransaction();
    else btr.AbortTransaction();
  });
  if (status != 0 && commit) EngineStatus([&] { btr.AbortTransaction(); });
  if (status == 0 || status == kNoTransaction || commit) TransactionFile = -1;
  if (status != 0) throw EAbort(std::string(lead) + "\rBtrieve status " + IntToStr(status) + ".");
}

}  // namespace

void ReadRecord(uint8_t n, TBytes& buffer, bool& eof, bool& locked, uint16_t op) {
  locked = false;
  CheckFileNumber(n);
  CheckDataBuffer(buffer);
  eof = false;
  const int16_t status = ReadInto(FileBtr(n), buffer, op);
  if (status == kEndOfFile) eof = true;
  else if (IsLockStatus(status)) locked = true;
  else if (status != 0) RaiseStatusMessage("A record could not be read from the file.\r\r", status);
}

void KeyToBuffer(const std::string& key, TKeyBuffer& out) {
  out.fill(0);
  std::memcpy(out.data(), key.data(), std::min(key.size(), out.size()));
}

bool GetByKey(uint8_t n, const std::string& key, TBytes& buffer, bool& locked, bool& eof,
              uint16_t op) {
  bool found = false;
  locked = false;
  eof = false;
  CheckFileNumber(n);
  if (!IsKeyOnly(op)) CheckDataBuffer(buffer);
  TWinBtr& btr = FileBtr(n);
  int16_t status = kNotOpen;
  if (btr.IsOpen()) {
    TKeyBuffer keyBuffer;
    KeyToBuffer(key, keyBuffer);
    std::memcpy(btr.KeyBuffer(), keyBuffer.data(), keyBuffer.size());
    status = ReadInto(btr, buffer, op);
  } else {
    btr.SetStatus(kNotOpen);
  }
  if (status == 0) found = true;
  else if (IsLockStatus(status)) locked = true;
  else if (status == kEndOfFile) eof = true;
  else if (status != kKeyNotFound)
    RaiseStatusMessage("A record could not be located in the file.\r\r", status);
  return found;
}

namespace {

// The lock retry of one read: by key when key is given, else the unkeyed read. A keyed read
// whose key is empty stays a keyed read, which answers "not found" rather than failing.
bool RetryRead(uint8_t n, TBytes& buffer, const std::string* key, uint16_t op, bool& eof) {
  bool result = true;
  bool locked = false;
  const auto lockedRead = [&] {
    if (key) result = GetByKey(n, *key, buffer, locked, eof, op);
    else ReadRecord(n, buffer, eof, locked, op);
    return locked;
  };
  if (!RetryWhileLocked(lockedRead, kRecordLockQuestion)) RaiseRecordLock();
  return result;
}

}  // namespace

bool RetryLockedRead(uint8_t n, TBytes& buffer, const std::string& key, uint16_t op, bool& eof) {
  return RetryRead(n, buffer, key.empty() ? nullptr : &key, op, eof);
}

namespace {

void ReadInKeyOrder(uint8_t n, TBytes& buffer, bool& eof, uint8_t lock, uint16_t op) {
  op = LockedOp(lock, op);
  bool locked = false;
  ReadRecord(n, buffer, eof, locked, op);
  if (locked) RetryRead(n, buffer, nullptr, op, eof);
}

}  // namespace

void ReadFirstRecord(uint8_t n, TBytes& buffer, bool& eof, uint8_t lock) {
  ReadInKeyOrder(n, buffer, eof, lock, ops::kGetFirst);
}

void ReadNextRecord(uint8_t n, TBytes& buffer, bool& eof, uint8_t lock) {
  ReadInKeyOrder(n, buffer, eof, lock, ops::kGetNext);
}

bool GetEqualRecord(uint8_t n, const std::string& key, TBytes& buffer, uint8_t lock) {
  const uint16_t op = LockedOp(lock, ops::kGetEqual);
  bool locked = false;
  bool eof = false;
  bool found = GetByKey(n, key, buffer, locked, eof, op);
  if (!found && locked) found = RetryRead(n, buffer, &key, op, eof);
  return found;
}

bool FindRecord(uint8_t n, const std::string& key, TBytes& buffer, bool& eof, int mode) {
  static constexpr uint16_t kOps[] = {ops::kGetEqual, ops::kGetGreater, ops::kGetLess,  // by
                                      ops::kGetGreaterOrEqual, ops::kGetLessOrEqual};  // TFindMode
  if (mode < fmEqual || mode > fmLessOrEqual) return false;
  const uint16_t op = kOps[mode];
  bool locked = false;
  bool found = GetByKey(n, key, buffer, locked, eof, op);
  // A locked record is there: it is waited for like every other read, never "not found".
  if (locked) found = RetryRead(n, buffer, &key, op, eof);
  return found;
}

void InsertRecord(uint8_t n, const std::string& data) {
  CheckFileNumber(n);
  // Reused from call to call: an insert allocates only when a record is longer than any
  // before it.
  static std::string record;
  record.assign(4, '\0');
  record += data;
  TWinBtr& btr = FileBtr(n);
  // A fixed-length file stores its record length and drops the rest without a word.
  if (!btr.VariableLength() && record.size() > btr.BufferSize())
    throw EAbort(Format("This record could not be written.\rIts %d bytes are more than the %d "
                        "bytes of a record of the file.",
                        {record.size(), btr.BufferSize()}));
  int16_t status = kBufferTooShort;
  if (record.size() <= UINT16_MAX)
    status = btr.TryDirectCall(ops::kInsert, record.data(), static_cast<uint16_t>(record.size()));
  if (status != 0) RaiseStatusMessage("This record could not be written.\r", status);
}

void DeleteRecord(uint8_t n) {
  CheckFileNumber(n);
  const int16_t status = EngineStatus([&] { FileBtr(n).Delete(); });
  if (IsLockStatus(status)) DeleteRecordRetry(n);
  else if (status != 0) RaiseStatusMessage("This record could not be deleted.\r", status);
}

void DeleteRecordRetry(uint8_t n) {
  CheckFileNumber(n);
  int16_t status = 0;
  const auto lockedDelete = [&] {
    status = EngineStatus([&] { FileBtr(n).Delete(); });
    return IsLockStatus(status);
  };
  if (!RetryWhileLocked(lockedDelete, kRecordLockQuestion)) RaiseRecordLock();
  if (status != 0) RaiseStatusMessage("This record could not be deleted.\r", status);
}

int32_t GetPosition(uint8_t n, TBytes& buffer) {
  CheckFileNumber(n);
  CheckDataBuffer(buffer);
  TBtrFile& slot = FileSlots[n];
  if (slot.Btr->IsOpen()) {
    // Fetched into a variable of its own: the caller's record stays untouched, whatever
    // the size of its buffer.
    uint32_t position = 0;
    const int16_t status = slot.Btr->TryDirectCall(ops::kGetPosition, &position, sizeof position);
    if (status != 0) RaiseStatusMessage("A bookmark could not be established.\r", status);
    slot.Position = static_cast<int32_t>(position);
  }
  return slot.Position;
}

void GetDirect(uint8_t n, TBytes& buffer, int32_t position) {
  CheckFileNumber(n);
  CheckDataBuffer(buffer);
  TWinBtr& btr = FileBtr(n);
  const uint16_t length = btr.BufferSize();
  int16_t status = kBufferTooShort;
  // Read aside and copied only on success, so a failed read leaves the caller's record as
  // it was (the position itself would otherwise overwrite its first bytes).
  static TBytes scratch;
  if (buffer.size() >= length) {
    scratch.resize(std::max<size_t>(length, sizeof position));
    std::memcpy(scratch.data(), &position, sizeof position);
    status = btr.TryDirectCall(ops::kGetDirect, scratch.data(), length);
  }
  if (status != 0) RaiseStatusMessage("Physical location invalid.\r", status);
  std::copy_n(scratch.begin(), length, buffer.begin());
}

void BeginTransaction() { Begin(kOpBeginConcurrent, "Unable to start a transaction.\r"); }

void BeginLockTransaction(bool multiple) {
  if (!multiple) return BeginTransaction();
  Begin(kOpBeginMultipleLock, "Unable to start a multiple lock transaction.\r");
}

void CommitTransaction() { End(true); }
void AbortTransaction() { End(false); }

void TMVFileStructure::GetFirst() {
  ReadFirstRecord(FileNumber, Buffer, Eof, 0);
  if (AutoUnpack) UnpackFields();
}

void TMVFileStructure::GetNext() {
  ReadNextRecord(FileNumber, Buffer, Eof, 0);
  if (AutoUnpack) UnpackFields();
}

bool TMVFileStructure::FindKey(const std::string& key, int mode) {
  const bool found = FindRecord(FileNumber, key, Buffer, Eof, mode);
  if (found && AutoUnpack) UnpackFields();
  return found;
}
