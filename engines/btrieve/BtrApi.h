// The record engine's published interface, the one definition every caller uses: the
// operation codes and lock biases of BTRCALL, its statuses, the byte layout of the Create and
// Stat records with their key flags and extended types, and the size of a position block.
// Header only: callers include it without linking the engine, which they load at run time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace btrieve {

// Operation codes, the `operation` argument of BTRCALL.
namespace ops {
constexpr uint16_t kOpen = 0;
constexpr uint16_t kClose = 1;
constexpr uint16_t kInsert = 2;
constexpr uint16_t kUpdate = 3;
constexpr uint16_t kDelete = 4;
constexpr uint16_t kGetEqual = 5;
constexpr uint16_t kGetNext = 6;
constexpr uint16_t kGetPrevious = 7;
constexpr uint16_t kGetGreater = 8;
constexpr uint16_t kGetGreaterOrEqual = 9;
constexpr uint16_t kGetLess = 10;
constexpr uint16_t kGetLessOrEqual = 11;
constexpr uint16_t kGetFirst = 12;
constexpr uint16_t kGetLast = 13;
constexpr uint16_t kCreate = 14;
constexpr uint16_t kStat = 15;
constexpr uint16_t kSetDirectory = 17;
constexpr uint16_t kGetDirectory = 18;
constexpr uint16_t kBeginTransaction = 19;
constexpr uint16_t kEndTransaction = 20;
constexpr uint16_t kAbortTransaction = 21;
constexpr uint16_t kGetPosition = 22;
constexpr uint16_t kGetDirect = 23;
constexpr uint16_t kStepNext = 24;
constexpr uint16_t kStop = 25;
constexpr uint16_t kVersion = 26;
constexpr uint16_t kUnlock = 27;
constexpr uint16_t kReset = 28;
constexpr uint16_t kSetOwner = 29;
constexpr uint16_t kClearOwner = 30;
constexpr uint16_t kCreateIndex = 31;
constexpr uint16_t kDropIndex = 32;
constexpr uint16_t kStepFirst = 33;
constexpr uint16_t kStepLast = 34;
constexpr uint16_t kStepPrevious = 35;
constexpr uint16_t kGetByPercentage = 44;
constexpr uint16_t kFindPercentage = 45;
// Added to a get (5-13): the key alone, without the record.
constexpr uint16_t kKeyOnly = 50;
}  // namespace ops

// Lock biases, added to a read or to Begin Transaction (19 + 1000 + 400 = 1419: a concurrent
// transaction that takes multiple no-wait locks).
namespace bias {
constexpr uint16_t kSingleWait = 100;
constexpr uint16_t kSingleNoWait = 200;
constexpr uint16_t kMultipleWait = 300;
constexpr uint16_t kMultipleNoWait = 400;
constexpr uint16_t kConcurrent = 1000;  // Begin Transaction only
}  // namespace bias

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
constexpr int16_t kEngineInactive = 20;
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
constexpr int16_t kAlreadyInitialized = 1016;

// Open modes.
constexpr int8_t kOpenNormal = 0;
constexpr int8_t kOpenAccelerated = -1;
constexpr int8_t kOpenReadOnly = -2;
constexpr int8_t kOpenExclusive = -4;

// File flags of the Create/Stat record that change how the engine stores records.
constexpr uint16_t kFileVariableLength = 0x0001;

// Key descriptor flags as the Create and Stat records carry them.
enum KeyFlag : uint16_t {
  kKeyDuplicates = 0x0001,
  kKeyModifiable = 0x0002,
  kKeyBinary = 0x0004,
  kKeyNull = 0x0008,        // null key: a record whose segments are all the null value is left out
  kKeySegmented = 0x0010,   // another segment of the same key follows
  kKeyAltCollation = 0x0020,
  kKeyDescending = 0x0040,
  kKeyExtendedType = 0x0100,
  kKeyManual = 0x0200,
  kKeyCaseInsensitive = 0x0400,
};

// Extended types 0-20 in their published order.
enum ExtType : uint8_t {
  kString = 0, kInteger, kFloat, kDate, kTime, kDecimal, kMoney, kLogical, kNumeric,
  kBfloat, kLstring, kZstring, kNote, kLvar, kUnsignedBinary, kAutoIncrement, kBit,
  kNumericSTS, kNumericSA, kCurrency, kTimestamp,
};

// An alternate collating sequence: 0xAC, 8-byte name, 256-byte translation table.
constexpr size_t kAltCollationSize = 265;
constexpr uint8_t kAltCollationMark = 0xAC;

// The caller's position block; the engine keeps its handle for the open file in it.
constexpr size_t kPositionBlockSize = 128;
// The key buffer of a call that passes a path (Open, Create): at most 255 bytes and a zero.
constexpr size_t kKeyBufferSize = 256;

#pragma pack(push, 1)
// The Create and Stat record's file descriptor, followed by one KeySpecImage per key segment
// and then the alternate collating sequences.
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

}  // namespace btrieve
