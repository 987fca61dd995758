// TWinBtr: one open Btrieve file with its position block, key buffer, data buffer and a
// copy of the file's statistics. Every record operation the system issues on a file is one
// method here; a failed engine call raises the engine exceptions of BtrErrs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/btrieve/BtrApi.h"

// Key number that Create and Open select; nothing changes it.
inline constexpr uint8_t DefaultKeyNumber = 0;

class TWinBtr {
 public:
  static constexpr size_t kKeyBufferSize = btrieve::kKeyBufferSize;
  static constexpr size_t kPosBlockSize = btrieve::kPositionBlockSize;
  static constexpr size_t kStatBufferSize = 1920;
  static constexpr size_t kKeySpecSize = sizeof(btrieve::KeySpecImage);
  static constexpr size_t kKeySpecOffset = sizeof(btrieve::FileSpecImage);
  static constexpr size_t kAltCollationSize = btrieve::kAltCollationSize;
  // A directory path and its terminator must fit the key buffer with one byte to spare.
  static constexpr size_t kMaxDirectoryLength = 254;

  // clientId: 16 bytes; when given, every call goes through BTRCALLID with that client.
  explicit TWinBtr(const void* clientId = nullptr);
  // Closes an open file; never throws, whatever the engine answers.
  ~TWinBtr();
  TWinBtr(const TWinBtr&) = delete;
  TWinBtr& operator=(const TWinBtr&) = delete;

  // Own data buffer. An allocation failure leaves status 22 and no buffer; it raises nothing.
  void SetBufferSize(uint16_t size);
  void FreeBuffer();
  // A caller's buffer of `size` bytes for the next RecordOp; nullptr is ignored. The next
  // call neither passes a longer data length nor zero-fills past its end.
  void SetDataBuffer(void* buffer, size_t size) {
    if (!buffer) return;
    FDataBuffer = static_cast<uint8_t*>(buffer);
    FDataCapacity = size;
  }

  uint16_t Status() {
    if (FStatus == btrieve::kDataBufferTooShort && FAcceptShort) FStatus = 0;
    return FStatus;
  }
  bool StatusOK() { return Status() == 0; }
  uint16_t SetDataLength(uint16_t length);
  uint16_t TakeDataLength() {
    const uint16_t length = FNextLength;
    FNextLength = FBufferSize;
    return length;
  }

  // The call through the object's own buffers (or the caller's given by SetDataBuffer).
  void RecordOp(uint16_t op);
  // The call with the caller's buffer; the length the engine returns is dropped.
  void DirectCall(uint16_t op, void* data, uint16_t length) {
    if (TryDirectCall(op, data, length) != 0) RaiseOnFailure();
  }
  // DirectCall that hands back the status instead of raising, for callers to whom end of
  // file, a missing key or a lock are answers rather than failures.
  int16_t TryDirectCall(uint16_t op, void* data, uint16_t length);

  void Open(const char* fileName, const char* owner, int8_t mode);
  void Close();

  void GetFirst();
  void GetLast();
  void GetNext();
  void GetPrevious();

  void ClearKey(uint16_t length);
  void GetEqual(const void* key, uint16_t keyLength, int8_t keyNumber);
  void KeyOp(uint16_t op, const void* key, uint16_t keyLength, int8_t keyNumber);

  void Insert();
  void Update();
  void Delete();

  void ClearLock() { FLockBias = 0; }
  void LockNextRead() { FLockBias = kSingleNoWaitLock; }
  void Unlock();

  uint32_t GetPosition();
  void GetDirect(uint32_t position);
  void GetDirectOwn(uint32_t position);

  void Stat();
  void GetStat(void* out);
  void GetRecordLength(uint16_t& length);
  void GetPageSize(int16_t& pageSize);
  void GetRecordCount(int32_t& count);
  void GetKeyCount(uint16_t& count);
  int32_t RecordCount();
  uint16_t KeyCount();
  // Whether the open file's records may run past its record length, from the statistics.
  bool VariableLength() const;
  // Whether a segment of key FKeyNumber sorts by one of the file's collating sequences,
  // read from the statistics area; GetAltCollation asks the engine for that sequence.
  bool KeyHasAltCollation() const;
  void GetAltCollation(void* out);

  void BeginTransaction(bool concurrent);
  void EndTransaction();
  void AbortTransaction();

  void CreateIndex(const void* keySpecs, uint16_t segmentCount, uint16_t keyNumber);
  void DropIndex(int8_t keyNumber);

  void FindPercentage(bool byKey, int32_t& out);
  void GetByPercentage(bool byKey, int32_t value);

  void Stop();
  void SetDirectory(const char* path);
  void GetDirectory(char* out, uint16_t length);

  // What the record-file layer and the dataset library read of the object's state, and the
  // little they set directly.
  bool IsOpen() const { return FOpen; }
  // Sets the status a later Status() reads, as a failure found before any engine call.
  void SetStatus(uint16_t status) { FStatus = status; }
  // The record length of the open file: the size of the own buffer.
  uint16_t BufferSize() const { return FBufferSize; }
  // The bytes the last record call returned.
  uint16_t DataLength() const { return FDataLength; }
  // The length of the key buffer's contents the last Open or GetEqual passed.
  uint8_t KeyLength() const { return FKeyLength; }
  uint8_t* OwnBuffer() { return FOwnBuffer; }
  const uint8_t* OwnBuffer() const { return FOwnBuffer; }
  // The buffer the next record call reads into or writes from: the own buffer, or the
  // caller's given by SetDataBuffer.
  uint8_t* DataBuffer() { return FDataBuffer; }
  uint8_t* KeyBuffer() { return FKeyBuffer; }
  const uint8_t* KeyBuffer() const { return FKeyBuffer; }
  // The statistics of the open file as Stat left them.
  const uint8_t* StatBuffer() const { return FStatBuffer; }
  // The key the record calls go by; -1 for physical access.
  int8_t KeyNumber() const { return FKeyNumber; }
  void SetKeyNumber(int8_t key) { FKeyNumber = key; }
  // The position of the record a locked read took, or 0.
  uint32_t LockedPosition() const { return FLockedPos; }
  // Whether the open file has no keys.
  bool NoKeys() const { return FNoKeys; }
  // When set, a status of 22 (the record did not fit the buffer) reads as success.
  void SetAcceptShort(bool accept) { FAcceptShort = accept; }

  // How the own buffer is obtained; tests replace it to provoke an allocation failure.
  // Returns nullptr on failure; the buffer is released with std::free.
  static void* (*AllocateBuffer)(size_t size);

  static constexpr uint16_t kSingleNoWaitLock = btrieve::bias::kSingleNoWait;

 private:
  uint16_t FStatus = 0;
  uint16_t FBufferSize = 0;
  uint16_t FNextLength = 0;
  uint16_t FDataLength = 0;
  uint8_t FKeyLength = 0;
  uint8_t* FOwnBuffer = nullptr;
  uint8_t* FDataBuffer = nullptr;
  bool FOpen = false;
  uint8_t FKeyBuffer[kKeyBufferSize] = {};
  uint8_t FPosBlock[kPosBlockSize] = {};
  uint8_t FStatBuffer[kStatBufferSize] = {};
  int8_t FKeyNumber = 0;
  uint16_t FLockBias = 0;
  uint32_t FLockedPos = 0;
  bool FNoKeys = false;
  bool FAcceptShort = false;
  uint8_t FClientId[16] = {};
  bool FUseClientId = false;

  // Defined with the calls that use it, and compiled into each of them.
  inline int16_t Call(uint16_t op, void* data, uint16_t* length, void* key, uint8_t keyLength,
                      int8_t keyNumber);
  void RaiseOnFailure();
  // Offset in `stat` of the first segment descriptor of key number `key`, or -1 when
  // the statistics hold no such key. Keys are counted by their last segments.
  static long KeySpecOffsetOf(const uint8_t* stat, size_t statSize, int key);
  // Offset of the first segment of key number `key` that uses an alternate collating
  // sequence, or -1 when none does.
  static long AltCollationSpecOf(const uint8_t* stat, size_t statSize, int key);
  uint16_t StatKeyCount() const;

  size_t FDataCapacity = 0;  // bytes the caller's FDataBuffer holds
};
