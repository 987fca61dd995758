/*
 * Wraps each Btrieve operation on one open file in a TWinBtr method that passes this object's
 * position block, key buffer and data buffer, and turns a failing status into an engine exception.
 * Record calls go through RecordOp, which bounds the data length by the current buffer, adds any
 * pending lock bias, zero-fills the unused tail and then points the data buffer back at the own
 * buffer. Fixed-size calls go through DirectCall with an area the caller supplies. Open must come
 * first: it reads the statistics to size the own buffer and to learn whether the file has keys.
 * The statistics area is read at fixed offsets to find key segment descriptors and collating
 * sequences.
 */
#include "binding/BtrWObj.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding/BtrErrs.h"
#include "binding/BtrIntrf.h"
#include "engines/btrieve/BtrApi.h"
#include "formats/Unaligned.h"

namespace {

namespace ops = btrieve::ops;
using btrieve::FileSpecImage;
using btrieve::KeySpecImage;

// Used as the key length on every engine call here except Stop's; the length of the key itself is
// kept apart in FKeyLength.
constexpr uint8_t kKeyLengthPassed = 255;
// Begin Transaction with the concurrent bias added to the operation code, the same way RecordOp
// adds a lock bias.
constexpr uint16_t kOpBeginConcurrent = ops::kBeginTransaction + btrieve::bias::kConcurrent;

// Fields of the statistics record, as the engine lays it out.
constexpr size_t kStatRecordLength = offsetof(FileSpecImage, recordLength);
constexpr size_t kStatPageSize = offsetof(FileSpecImage, pageSize);
constexpr size_t kStatKeyCount = offsetof(FileSpecImage, keyCount);
constexpr size_t kStatRecordCount = offsetof(FileSpecImage, recordCount);
constexpr size_t kStatFileFlags = offsetof(FileSpecImage, fileFlags);
// Offsets inside one key segment descriptor; the descriptors follow the file header, starting at
// TWinBtr::kKeySpecOffset.
constexpr size_t kSpecFlags = offsetof(KeySpecImage, flags);
constexpr size_t kSpecCollation = offsetof(KeySpecImage, collationNumber);

// Offset just past the descriptor of the last segment of key number `keys - 1`, or 0
// when the descriptors do not fit `size` bytes.
size_t EndOfKeySpecs(const uint8_t* stat, size_t size, unsigned keys) {
  // A descriptor without the segmented flag is its key's last segment, so only those are counted.
  // Example: with keys = 2, where key 0 has two segments and key 1 has one, the walk covers three
  // descriptors and returns kKeySpecOffset + 3 * kKeySpecSize; keys = 0 returns kKeySpecOffset.
  size_t offset = TWinBtr::kKeySpecOffset;
  for (unsigned counted = 0; counted < keys; offset += TWinBtr::kKeySpecSize) {
    if (offset + TWinBtr::kKeySpecSize > size) return 0;
    if (!(unaligned::Load<uint16_t>(stat + offset + kSpecFlags) & btrieve::kKeySegmented)) ++counted;
  }
  return offset;
}

// Puts a key number back whatever way the scope is left.
class KeyNumberRestore {
 public:
  // Holds a reference, so the guarded key number must outlive the guard; copying is deleted so
  // that the value is put back exactly once.
  explicit KeyNumberRestore(int8_t& keyNumber) : keyNumber_(keyNumber), saved_(keyNumber) {}
  ~KeyNumberRestore() { keyNumber_ = saved_; }
  KeyNumberRestore(const KeyNumberRestore&) = delete;
  KeyNumberRestore& operator=(const KeyNumberRestore&) = delete;

 private:
  int8_t& keyNumber_;
  int8_t saved_;
};

}  // namespace

void* (*TWinBtr::AllocateBuffer)(size_t size) = [](size_t size) { return std::malloc(size); };

// The 16 bytes are copied, so the caller's id need not outlive the object.
TWinBtr::TWinBtr(const void* clientId) {
  FKeyNumber = static_cast<int8_t>(DefaultKeyNumber);
  FLockBias = 0;
  FUseClientId = clientId != nullptr;
  if (clientId) std::memcpy(FClientId, clientId, sizeof FClientId);
}

TWinBtr::~TWinBtr() {
  try {
    if (FOpen) Close();
  } catch (...) {
    // A destructor has nobody to report to; the engine drops the handle with the client.
  }
  // Runs even when Close threw before reaching its own FreeBuffer, so the own buffer is released
  // either way.
  FreeBuffer();
}

// The only path to the engine: FPosBlock goes with every call, so the file's current position
// lives in this object.
[[gnu::always_inline]] inline int16_t TWinBtr::Call(uint16_t op, void* data, uint16_t* length, void* key,
                                                   uint8_t keyLength, int8_t keyNumber) {
  return CallBtrieve(op, FPosBlock, data, length, key, keyLength, keyNumber,
                     FUseClientId ? FClientId : nullptr);
}

// Reads FStatus directly, so unlike Status() a 22 still raises here even when FAcceptShort is set.
void TWinBtr::RaiseOnFailure() {
  if (FStatus != 0) RaiseBtrieveError(static_cast<int16_t>(FStatus));
}

// Clears the status first, so FStatus tells the caller whether this resize failed. An unchanged
// size keeps the buffer and its contents. Any other size frees the old buffer before allocating,
// and success also drops a caller buffer set by SetDataBuffer.
void TWinBtr::SetBufferSize(uint16_t size) {
  FStatus = 0;
  if (size == FBufferSize) return;
  FreeBuffer();
  if (size == 0) {
    FNextLength = 0;
    return;
  }
  FOwnBuffer = static_cast<uint8_t*>(AllocateBuffer(size));
  if (!FOwnBuffer) {
    FNextLength = 0;
    FStatus = btrieve::kDataBufferTooShort;
    return;
  }
  FBufferSize = size;
  FNextLength = size;
  FDataBuffer = FOwnBuffer;
  FDataCapacity = size;
}

void TWinBtr::FreeBuffer() {
  std::free(FOwnBuffer);
  FOwnBuffer = nullptr;
  FDataBuffer = nullptr;
  FDataCapacity = 0;
  FBufferSize = 0;
}

// Applies to the next RecordOp only: TakeDataLength hands the value over and resets it to the
// buffer size.
uint16_t TWinBtr::SetDataLength(uint16_t length) {
  FNextLength = length;
  return length;
}

// A lock bias set by LockNextRead is added to this one operation and then cleared, so each locked
// read needs its own LockNextRead.
void TWinBtr::RecordOp(uint16_t op) {
  const bool lockedRead = FLockBias != 0;
  if (lockedRead) {
    op = static_cast<uint16_t>(op + FLockBias);
    FLockBias = 0;
  }
  // The engine never writes past the length it is given, so bounding the length by the
  // buffer keeps every call inside the buffer, whoever owns it.
  FDataLength = static_cast<uint16_t>(std::min<size_t>(TakeDataLength(), FDataCapacity));
  FStatus = static_cast<uint16_t>(
      Call(op, FDataBuffer, &FDataLength, FKeyBuffer, kKeyLengthPassed, FKeyNumber));
  // Goes through Status(), so with FAcceptShort set a record that did not fit counts as success.
  if (!StatusOK()) RaiseBtrieveError(static_cast<int16_t>(FStatus));

  const size_t fillEnd = std::min<size_t>(FBufferSize, FDataCapacity);
  // Example: with a record length of 100 and 60 bytes returned, bytes 60 to 99 are zeroed; with a
  // 40-byte caller buffer and 30 bytes returned, only bytes 30 to 39 are zeroed.
  if (FDataLength < fillEnd) std::memset(FDataBuffer + FDataLength, 0, fillEnd - FDataLength);
  // A caller buffer lasts for a single call; the next one uses the own buffer again.
  FDataBuffer = FOwnBuffer;
  FDataCapacity = FBufferSize;
  // The record's position is fetched by a further engine call so that Unlock can later name the
  // locked record.
  if (lockedRead) FLockedPos = GetPosition();
}

// The engine writes its length into a local copy, so FDataLength keeps what the last RecordOp
// returned; only FStatus changes.
int16_t TWinBtr::TryDirectCall(uint16_t op, void* data, uint16_t length) {
  uint16_t copy = length;
  FStatus = static_cast<uint16_t>(
      Call(op, data, &copy, FKeyBuffer, kKeyLengthPassed, FKeyNumber));
  return static_cast<int16_t>(FStatus);
}

void TWinBtr::Open(const char* fileName, const char* owner, int8_t mode) {
  if (FOpen) Close();
  FKeyLength = static_cast<uint8_t>(std::strlen(fileName));
  const char* ownerText = owner ? owner : "";
  const size_t ownerLength = std::strlen(ownerText);
  // The owner name goes with its terminator only when it is not empty: "abc" gives a data length
  // of 4, and no owner gives 0.
  FDataLength = static_cast<uint16_t>(ownerLength + (ownerLength ? 1 : 0));
  FStatus = static_cast<uint16_t>(Call(ops::kOpen, const_cast<char*>(ownerText), &FDataLength,
                                       const_cast<char*>(fileName), kKeyLengthPassed, mode));
  if (Status() != 0) RaiseBtrieveErrorKey(static_cast<int16_t>(FStatus), ShortString(fileName));

  FOpen = true;
  FKeyNumber = static_cast<int8_t>(DefaultKeyNumber);
  try {
    // The statistics area is all zero after construction or Close, so the record length reads 0
    // and this fetches fresh statistics.
    GetRecordLength(FDataLength);
    SetBufferSize(FDataLength);
    if (FStatus != 0) RaiseBtrieveErrorKey(static_cast<int16_t>(FStatus), ShortString(fileName));
    // KeyCount turns an engine error into 0, so such a file is read with the step operations.
    FNoKeys = KeyCount() == 0;
  } catch (...) {
    // The engine holds the file open: give it back before reporting, or the handle (and
    // any exclusive access) would outlive this object.
    const uint16_t status = FStatus;
    uint8_t scratch[4] = {};
    uint16_t length = sizeof scratch;
    // Calls the engine directly rather than through DirectCall, so a failed close cannot replace
    // the exception being rethrown; the saved status is put back for the same reason.
    Call(ops::kClose, scratch, &length, FKeyBuffer, kKeyLengthPassed, FKeyNumber);
    FStatus = status;
    FOpen = false;
    FreeBuffer();
    std::memset(FStatBuffer, 0, sizeof FStatBuffer);
    throw;
  }
}

void TWinBtr::Close() {
  if (!FOpen) RaiseBtrieveError(btrieve::kFileNotOpen);
  uint8_t scratch[4] = {};
  DirectCall(ops::kClose, scratch, sizeof scratch);
  FOpen = false;
  FreeBuffer();
  std::memset(FStatBuffer, 0, sizeof FStatBuffer);
}

// A file without keys has no index to follow, so the physical step operations replace the keyed
// ones.
void TWinBtr::GetFirst() { RecordOp(FNoKeys ? ops::kStepFirst : ops::kGetFirst); }
void TWinBtr::GetLast() { RecordOp(FNoKeys ? ops::kStepLast : ops::kGetLast); }
void TWinBtr::GetNext() { RecordOp(FNoKeys ? ops::kStepNext : ops::kGetNext); }
void TWinBtr::GetPrevious() { RecordOp(FNoKeys ? ops::kStepPrevious : ops::kGetPrevious); }

void TWinBtr::ClearKey(uint16_t length) {
  // A length of 0 or longer than the key buffer clears nothing.
  if (length >= 1 && length <= kKeyBufferSize) std::memset(FKeyBuffer, 0, length);
}

void TWinBtr::GetEqual(const void* key, uint16_t keyLength, int8_t keyNumber) {
  KeyOp(ops::kGetEqual, key, keyLength, keyNumber);
}

void TWinBtr::KeyOp(uint16_t op, const void* key, uint16_t keyLength, int8_t keyNumber) {
  if (!key) RaiseBtrieveError(btrieve::kInvalidKeyPath);
  if (keyLength > kKeyBufferSize) RaiseBtrieveError(btrieve::kKeyBufferTooShort);
  // The key number stays set after the call, so a following GetNext walks the same key.
  FKeyNumber = keyNumber;
  FKeyLength = static_cast<uint8_t>(keyLength);
  std::memcpy(FKeyBuffer, key, keyLength);
  RecordOp(op);
}

void TWinBtr::Insert() { RecordOp(ops::kInsert); }

void TWinBtr::Update() {
  // The lock of a locked read is released only after the update succeeds; if the update raises,
  // Unlock is not reached.
  RecordOp(ops::kUpdate);
  Unlock();
}

void TWinBtr::Delete() { RecordOp(ops::kDelete); }

void TWinBtr::Unlock() {
  if (FLockedPos == 0) return;
  {
    // The lock is a single-record lock (LockNextRead's bias), which the engine releases for
    // a key number of 0 or more; a negative one would name the multiple-record locks and
    // leave this record locked.
    KeyNumberRestore restore(FKeyNumber);
    if (FKeyNumber < 0) FKeyNumber = 0;
    DirectCall(ops::kUnlock, &FLockedPos, sizeof FLockedPos);
  }
  // Cleared only once the unlock call has succeeded, so a raised unlock keeps the position.
  FLockedPos = 0;
}

uint32_t TWinBtr::GetPosition() {
  uint32_t position = 0;
  DirectCall(ops::kGetPosition, &position, sizeof position);
  // Takes back any caller buffer, so a buffer set by SetDataBuffer does not carry over to a later
  // record call.
  FDataBuffer = FOwnBuffer;
  FDataCapacity = FBufferSize;
  return position;
}

void TWinBtr::GetDirect(uint32_t position) {
  if (FDataCapacity < sizeof position) RaiseBtrieveError(btrieve::kDataBufferTooShort);
  // The engine reads the position from the first four bytes of the data buffer.
  std::memcpy(FDataBuffer, &position, sizeof position);
  RecordOp(ops::kGetDirect);
}

void TWinBtr::GetDirectOwn(uint32_t position) {
  FDataBuffer = FOwnBuffer;
  FDataCapacity = FBufferSize;
  // Zeroes at most the first 12 bytes, fewer for a smaller buffer, before GetDirect writes the
  // position into the first four.
  if (FOwnBuffer) std::memset(FOwnBuffer, 0, std::min<size_t>(12, FBufferSize));
  GetDirect(position);
}

void TWinBtr::Stat() {
  // A file whose collating sequences do not fit the area answers 22; what came back is
  // still the statistics this object needs.
  uint16_t length = kStatBufferSize;
  FStatus = static_cast<uint16_t>(
      Call(ops::kStat, FStatBuffer, &length, FKeyBuffer, kKeyLengthPassed, FKeyNumber));
  if (FStatus == btrieve::kDataBufferTooShort) FStatus = 0;
  RaiseOnFailure();
}

void TWinBtr::GetStat(void* out) {
  Stat();
  std::memcpy(out, FStatBuffer, sizeof FStatBuffer);
}

bool TWinBtr::VariableLength() const {
  return unaligned::Load<uint16_t>(FStatBuffer + kStatFileFlags) & btrieve::kFileVariableLength;
}

void TWinBtr::GetRecordLength(uint16_t& length) {
  length = 0;
  if (!FOpen) return;
  // Statistics are fetched only when the cached record length is 0; the page size below uses the
  // same test because one Stat fills both.
  if (unaligned::Load<uint16_t>(FStatBuffer + kStatRecordLength) == 0) Stat();
  length = unaligned::Load<uint16_t>(FStatBuffer + kStatRecordLength);
}

void TWinBtr::GetPageSize(int16_t& pageSize) {
  pageSize = 0;
  if (!FOpen) return;
  if (unaligned::Load<uint16_t>(FStatBuffer + kStatRecordLength) == 0) Stat();
  pageSize = static_cast<int16_t>(unaligned::Load<uint16_t>(FStatBuffer + kStatPageSize));
}

void TWinBtr::GetRecordCount(int32_t& count) {
  count = 0;
  if (!FOpen) return;
  // Always fetches fresh statistics, since the record count changes with every insert and delete.
  Stat();
  count = static_cast<int32_t>(unaligned::Load<uint32_t>(FStatBuffer + kStatRecordCount));
}

void TWinBtr::GetKeyCount(uint16_t& count) {
  count = 0;
  if (!FOpen) return;
  Stat();
  count = StatKeyCount();
}

uint16_t TWinBtr::StatKeyCount() const { return unaligned::Load<uint16_t>(FStatBuffer + kStatKeyCount); }

int32_t TWinBtr::RecordCount() {
  int32_t count = 0;
  try {
    GetRecordCount(count);
  } catch (const EBtrieveEngineError&) {
    count = 0;
  }
  return count;
}

uint16_t TWinBtr::KeyCount() {
  uint16_t count = 0;
  try {
    GetKeyCount(count);
  } catch (const EBtrieveEngineError&) {
    count = 0;
  }
  return count;
}

long TWinBtr::KeySpecOffsetOf(const uint8_t* stat, size_t statSize, int key) {
  // A key number at or past the header's key count is rejected before any descriptor is read.
  if (key < 0 || key >= unaligned::Load<uint16_t>(stat + kStatKeyCount)) return -1;
  int counted = 0;
  for (size_t offset = kKeySpecOffset; offset + kKeySpecSize <= statSize;
       offset += kKeySpecSize) {
    // Example: for key 1 where key 0 has two segments, this returns kKeySpecOffset + 2 *
    // kKeySpecSize.
    if (counted == key) return static_cast<long>(offset);
    if (!(unaligned::Load<uint16_t>(stat + offset + kSpecFlags) & btrieve::kKeySegmented)) ++counted;
  }
  return -1;
}

long TWinBtr::AltCollationSpecOf(const uint8_t* stat, size_t statSize, int key) {
  const long first = KeySpecOffsetOf(stat, statSize, key);
  if (first < 0) return -1;
  // Any segment of the key may be the one that sorts by the sequence: a key of a number
  // and a name has it on its second segment.
  for (size_t offset = static_cast<size_t>(first); offset + kKeySpecSize <= statSize;
       offset += kKeySpecSize) {
    const uint16_t flags = unaligned::Load<uint16_t>(stat + offset + kSpecFlags);
    if (flags & btrieve::kKeyAltCollation) return static_cast<long>(offset);
    // The key's last segment ends the search, so a flag on another key's segment is never found.
    if (!(flags & btrieve::kKeySegmented)) break;
  }
  return -1;
}

bool TWinBtr::KeyHasAltCollation() const {
  return AltCollationSpecOf(FStatBuffer, sizeof FStatBuffer, FKeyNumber) >= 0;
}

void TWinBtr::GetAltCollation(void* out) {
  const unsigned keys = StatKeyCount();
  // Room for the header and descriptors plus one sequence per key, using the cached key count;
  // capped at 65535 because the engine's length is 16 bits.
  const size_t size = std::min<size_t>(kStatBufferSize + kAltCollationSize * keys, UINT16_MAX);
  std::vector<uint8_t> stat(size, 0);
  DirectCall(ops::kStat, stat.data(), static_cast<uint16_t>(size));

  long spec = AltCollationSpecOf(stat.data(), size, FKeyNumber);
  // When no segment is flagged, the first segment's collation number is used instead.
  if (spec < 0) spec = KeySpecOffsetOf(stat.data(), size, FKeyNumber);
  if (spec < 0) RaiseBtrieveError(btrieve::kInvalidKeyNumber);
  const size_t sequences = EndOfKeySpecs(stat.data(), size, unaligned::Load<uint16_t>(stat.data() + kStatKeyCount));
  // Sequences follow the last descriptor in the order of their collation numbers: number 1 starts
  // kAltCollationSize bytes past the end of the descriptors.
  const size_t start = sequences + kAltCollationSize * stat[spec + kSpecCollation];
  if (sequences == 0 || start + kAltCollationSize > size)
    RaiseBtrieveError(btrieve::kDataBufferTooShort);
  std::memcpy(out, stat.data() + start, kAltCollationSize);
}

void TWinBtr::BeginTransaction(bool concurrent) {
  DirectCall(concurrent ? kOpBeginConcurrent : ops::kBeginTransaction, nullptr, 0);
}

void TWinBtr::EndTransaction() { RecordOp(ops::kEndTransaction); }
void TWinBtr::AbortTransaction() { RecordOp(ops::kAbortTransaction); }

void TWinBtr::CreateIndex(const void* keySpecs, uint16_t segmentCount, uint16_t keyNumber) {
  // A nonzero key number is sent as its low byte with the high bit set, so 3 becomes 0x83; 0
  // leaves FKeyNumber as it was.
  if (keyNumber != 0) FKeyNumber = static_cast<int8_t>((keyNumber & 0xFF) | 0x80);
  DirectCall(ops::kCreateIndex, const_cast<void*>(keySpecs),
             static_cast<uint16_t>(segmentCount * kKeySpecSize));
  // Refreshes the statistics so that the descriptor reads and the key count include the new key.
  Stat();
}

void TWinBtr::DropIndex(int8_t keyNumber) {
  // FKeyNumber stays at the dropped key's number after the call.
  FKeyNumber = keyNumber;
  RecordOp(ops::kDropIndex);
  Stat();
}

void TWinBtr::FindPercentage(bool byKey, int32_t& out) {
  try {
    // The current position is saved because the percentage call moves the file; GetDirect returns
    // to it afterwards, using the restored key number.
    uint32_t position = GetPosition();
    {
      KeyNumberRestore restore(FKeyNumber);
      if (!byKey) {
        // Without a key, the position itself is passed in and key number -1 selects physical
        // order; with a key, the caller's value in `out` is passed unchanged.
        out = static_cast<int32_t>(position);
        FKeyNumber = -1;
      }
      DirectCall(ops::kFindPercentage, &out, sizeof out);
    }
    GetDirect(position);
  } catch (const EBtrieveEngineError&) {
    out = 0;
  }
}

void TWinBtr::GetByPercentage(bool byKey, int32_t value) {
  KeyNumberRestore restore(FKeyNumber);
  if (!byKey) FKeyNumber = -1;
  if (FDataCapacity < sizeof value) RaiseBtrieveError(btrieve::kDataBufferTooShort);
  // The percentage goes in the first four bytes of the data buffer; the guard puts the key number
  // back even when RecordOp raises.
  std::memcpy(FDataBuffer, &value, sizeof value);
  RecordOp(ops::kGetByPercentage);
}

void TWinBtr::Stop() {
  uint8_t scratchData[8] = {};
  uint8_t scratchKey[kKeyBufferSize] = {};
  FDataLength = 5;
  // The status is stored but never raised; callers read it with Status().
  FStatus = static_cast<uint16_t>(Call(ops::kStop, scratchData, &FDataLength, scratchKey, 0, 0));
}

void TWinBtr::SetDirectory(const char* path) {
  // The scan stops at 255 bytes, so an unterminated path is not read further; the terminator is
  // copied and counted in FKeyLength.
  const size_t length = strnlen(path, kMaxDirectoryLength + 1);
  if (length > kMaxDirectoryLength) RaiseBtrieveError(btrieve::kKeyBufferTooShort);
  FKeyLength = static_cast<uint8_t>(length + 1);
  std::memcpy(FKeyBuffer, path, length + 1);
  RecordOp(ops::kSetDirectory);
}

void TWinBtr::GetDirectory(char* out, uint16_t length) {
  FKeyNumber = 0;
  // The call is made even for a length of 0, which writes nothing to `out`.
  ClearKey(length);
  RecordOp(ops::kGetDirectory);
  if (length == 0) return;
  const size_t text = strnlen(reinterpret_cast<const char*>(FKeyBuffer), kKeyBufferSize);
  // Example: with a length of 10 and a 20-character directory, 9 characters and a terminator are
  // copied.
  const size_t copied = std::min<size_t>(text, length - 1u);
  std::memcpy(out, FKeyBuffer, copied);
  out[copied] = '\0';
}
