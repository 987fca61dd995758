// Byte layouts the engine shares with its callers: the Create/Stat record (file
// descriptor, key segment descriptors, alternate collating sequences), the handle
// kept in the caller's position block, and the status numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engines/btrieve/KeyCodec.h"

namespace btrieve {

// Status numbers in their published meaning.
constexpr int16_t kOk = 0;
constexpr int16_t kInvalidOperation = 1;
constexpr int16_t kIoError = 2;
constexpr int16_t kFileNotOpen = 3;
constexpr int16_t kKeyNotFound = 4;
constexpr int16_t kDuplicateKey = 5;
constexpr int16_t kInvalidKeyNumber = 6;
constexpr int16_t kDifferentKeyNumber = 7;
constexpr int16_t kInvalidPositioning = 8;
constexpr int16_t kEndOfFile = 9;
constexpr int16_t kKeyNotModifiable = 10;
constexpr int16_t kInvalidFileName = 11;
constexpr int16_t kFileNotFound = 12;
constexpr int16_t kKeyBufferTooShort = 21;
constexpr int16_t kDataBufferTooShort = 22;
constexpr int16_t kPageSizeError = 24;
constexpr int16_t kCreateIoError = 25;
constexpr int16_t kNumberOfKeys = 26;
constexpr int16_t kInvalidKeyPosition = 27;
constexpr int16_t kInvalidRecordLength = 28;
constexpr int16_t kInvalidKeyLength = 29;
constexpr int16_t kNotARecordFile = 30;
constexpr int16_t kDirectoryError = 35;
constexpr int16_t kTransactionActive = 37;
constexpr int16_t kNoTransaction = 39;
constexpr int16_t kOperationNotAllowed = 41;
constexpr int16_t kInvalidRecordAddress = 43;
constexpr int16_t kInvalidKeyPath = 44;
constexpr int16_t kInconsistentKeyFlags = 45;
constexpr int16_t kAccessDenied = 46;
constexpr int16_t kInvalidCollation = 48;
constexpr int16_t kKeyTypeError = 49;
constexpr int16_t kOwnerAlreadySet = 50;
constexpr int16_t kInvalidOwner = 51;
constexpr int16_t kFileExists = 59;
constexpr int16_t kConflict = 80;
constexpr int16_t kRecordLocked = 84;
constexpr int16_t kFileLocked = 85;
constexpr int16_t kIncompatibleMode = 88;

// File flags of the Create/Stat record that change how the engine stores records.
constexpr uint16_t kFileVariableLength = 0x0001;

#pragma pack(push, 1)
struct FileSpecImage {
  uint16_t recordLength;
  uint16_t pageSize;
  uint16_t keyCount;
  uint32_t recordCount;  // Stat only
  uint16_t fileFlags;
  uint16_t reserved;
  uint16_t unusedPages;
};
struct KeySpecImage {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags;
  uint32_t uniqueValues;  // Stat only
  uint8_t extType;
  uint8_t nullValue;
  uint16_t reserved;
  uint8_t manualKeyNumber;
  uint8_t collationNumber;
};
#pragma pack(pop)
static_assert(sizeof(FileSpecImage) == 16);
static_assert(offsetof(FileSpecImage, pageSize) == 2);
static_assert(offsetof(FileSpecImage, keyCount) == 4);
static_assert(offsetof(FileSpecImage, recordCount) == 6);
static_assert(offsetof(FileSpecImage, fileFlags) == 10);
static_assert(sizeof(KeySpecImage) == 16);
static_assert(offsetof(KeySpecImage, flags) == 4);
static_assert(offsetof(KeySpecImage, uniqueValues) == 6);
static_assert(offsetof(KeySpecImage, extType) == 10);
static_assert(offsetof(KeySpecImage, nullValue) == 11);
static_assert(offsetof(KeySpecImage, manualKeyNumber) == 14);
static_assert(offsetof(KeySpecImage, collationNumber) == 15);

using Collation = std::string;  // kAltCollationSize bytes: 0xAC, 8-byte name, table

// One key as the file defines it: its segment descriptors in order.
struct KeyLayout {
  std::vector<KeySpecImage> segments;
};

// A file's whole layout: what Create receives and Stat returns, minus the counts.
struct FileLayout {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t fileFlags = 0;
  std::vector<KeyLayout> keys;  // by key number
  std::vector<Collation> collations;

  bool variableLength() const { return fileFlags & kFileVariableLength; }
};

// Reads a Create record (`length` bytes at `data`). Returns a status.
int16_t ParseCreateRecord(const uint8_t* data, size_t length, FileLayout& out);

// Reads `count` segment descriptors of one new key (Create Index), with collating
// sequences that may follow them. The key is checked against `layout`, whose
// collation list grows by the sequences the key brings along.
int16_t ParseKeyRecord(const uint8_t* data, size_t length, FileLayout& layout, KeyLayout& out);

// Checks one key against the record length and the file's collating sequences.
int16_t CheckKey(const KeyLayout& key, const FileLayout& layout);

// Serialises the stored form of a layout (file spec + key specs + collations) and back.
std::string EncodeLayout(const FileLayout& layout);
bool DecodeLayout(const std::string& bytes, FileLayout& out);

// The codec's view of a key: collation pointers refer into `layout.collations`, which must
// outlive the result and not change while it is in use.
KeyDef MakeKeyDef(const KeyLayout& key, const FileLayout& layout);

// The key's total length in a caller's key buffer.
size_t KeyValueLength(const KeyLayout& key);

// The Stat image: file spec, every segment, the collating sequences. `uniqueValues`
// holds one count per key. Writes at most `capacity` bytes; returns the full size.
size_t WriteStatRecord(const FileLayout& layout, uint32_t recordCount,
                       const std::vector<uint32_t>& uniqueValues, uint8_t* out,
                       size_t capacity);

// The engine's handle inside the caller's 128-byte position block.
#pragma pack(push, 1)
struct PositionHandle {
  uint32_t magic;
  uint32_t slot;
  uint64_t serial;
};
#pragma pack(pop)
static_assert(sizeof(PositionHandle) == 16);
constexpr uint32_t kPositionMagic = 0x4D52564Bu;
constexpr size_t kPositionBlockSize = 128;

}  // namespace btrieve
