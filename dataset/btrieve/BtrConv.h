// Btrieve field types on the dataset library's side: the type map from a Btrieve type code
// and length to the logical field description, the descriptor of a FIELD.DDF row, and the
// codecs that move one value between a Btrieve record image and a logical value buffer.
//
// Logical buffers: strings are zero-terminated (FieldUnits1 + 1 bytes), dates are a 32-bit
// time-stamp day number, times 32-bit milliseconds since midnight, booleans 32-bit -1 / 0,
// floats and time stamps 8-byte doubles (time stamps in milliseconds, as TimeStampToMSecs
// gives them), integers in their own width; bytes and blobs are raw and hold the Btrieve
// length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dataset/core/BseCompare.h"
#include "dataset/core/FieldDesc.h"
#include "engines/btrieve/BtrApi.h"

// Subtypes of the field descriptor (the logical types are BseCompare's).
enum : uint16_t {
  fldstMONEY = 21,
  fldstMEMO = 22,
  fldstBINARY = 23,
  fldstGRAPHIC = 26,
  fldstAUTOINC = 29,
};

// Btrieve type codes of FIELD.DDF: the engine's extended types under the dictionary's
// names. FIELDEXT.DDF's extended codes start at btExtFirst.
enum : uint8_t {
  btString = btrieve::kString,
  btInteger = btrieve::kInteger,
  btFloat = btrieve::kFloat,
  btDate = btrieve::kDate,
  btTime = btrieve::kTime,
  btDecimal = btrieve::kDecimal,
  btMoney = btrieve::kMoney,
  btLogical = btrieve::kLogical,
  btNumeric = btrieve::kNumeric,
  btBFloat = btrieve::kBfloat,
  btLString = btrieve::kLstring,
  btZString = btrieve::kZstring,
  btNote = btrieve::kNote,
  btLVar = btrieve::kLvar,
  btUnsigned = btrieve::kUnsignedBinary,
  btAutoInc = btrieve::kAutoIncrement,
  btBit = btrieve::kBit,
  btNumericSTS = btrieve::kNumericSTS,
  btNumericSA = btrieve::kNumericSA,
  btCurrency = btrieve::kCurrency,
  btTimeStamp = btrieve::kTimestamp,
  btExtFirst = 228,
};

// The status every codec failure raises (unless the "Fields" flags say otherwise).
constexpr int16_t kConversionFailedStatus = 2999;

// The "Fields" section of the library's configuration; a Btrieve session sets these when it
// reads its configuration, and they hold for the whole process.
struct TBtrFieldFlags {
  bool Read = false;                // a value that cannot be read is zero-filled, not raised
  bool Write = false;               // a value that cannot be written is skipped, not raised
  bool SmallIntAsByte = false;      // 1-byte integers are unsigned 16-bit values
  bool StringPaddedSpaces = true;   // string fields are blank-padded, not zero-terminated
  bool IntegersShowAsZero = false;  // an integer 0 reads as 0 rather than as blank
};
extern TBtrFieldFlags BtrFieldFlags;

// Minutes: UTC = local time + TimeZoneBias. Taken from the time zone (bias plus daylight
// bias, the latter whether or not daylight saving time is in force) at start-up.
extern int32_t TimeZoneBias;

#pragma pack(push, 1)
// One row of FIELD.DDF.
struct TFieldDDFRow {
  uint16_t FieldId;
  uint16_t FileId;
  char Name[20];  // blank-padded
  uint8_t DataType;
  uint16_t Offset;
  uint16_t Size;  // rows of size 0 describe no field
  uint8_t Decimals;  // for a bit field the bit number
  uint16_t Flags;
};
#pragma pack(pop)
static_assert(sizeof(TFieldDDFRow) == 32);
static_assert(offsetof(TFieldDDFRow, Name) == 4);
static_assert(offsetof(TFieldDDFRow, DataType) == 24);
static_assert(offsetof(TFieldDDFRow, Offset) == 25);
static_assert(offsetof(TFieldDDFRow, Size) == 27);
static_assert(offsetof(TFieldDDFRow, Decimals) == 29);
static_assert(offsetof(TFieldDDFRow, Flags) == 30);

// The logical description of a Btrieve type and length. A logical type of 0 means the
// library does not support the field.
void MapBtrieveType(uint16_t btrieveType, uint16_t length, uint16_t& logicalType,
                    uint16_t& subType, uint16_t& units, uint16_t& localSize);

void FieldDescFromDictRow(const TFieldDDFRow& row, uint16_t fieldNumber, TFieldDesc& desc);

// Converts the Btrieve value at source (`length` bytes) into the logical buffer at
// destination. blank becomes -1 when the field holds no value (its logical buffer is then
// left as it was, or 0.0 for the number types that read blank as zero), else 0. A null
// destination only tests for blank. `decimals` is the field's FieldUnits2 (the bit number of
// a bit field); `logicalLength` bounds the copy of a byte or blob value.
void ReadBtrieveValue(uint16_t btrieveType, uint16_t length, int16_t decimals, int16_t& blank,
                      void* destination, const void* source, uint16_t logicalLength);

// Converts the logical value at source into the `length` bytes of the Btrieve record image
// at destination, which it zero-fills first (a bit field keeps its other bits).
void WriteBtrieveValue(uint16_t btrieveType, uint16_t length, int16_t decimals,
                       void* destination, const void* source);

// How many bytes of a logical buffer a blank value clears.
uint16_t BlankFillSize(uint16_t logicalType, uint16_t logicalLength);

// The native Btrieve date (day, month, 16-bit year) and time (hundredths, seconds, minutes,
// hours) images, which the extended types convert through. False when the image or value
// is not a date or time; an all-zero date image is day 0 and day 0 writes one.
bool BtrieveDateToDay(const uint8_t* image, int32_t& day);
bool DayToBtrieveDate(int32_t day, uint8_t* image);
bool BtrieveTimeToMSecs(const uint8_t* image, int32_t& msecs);
bool MSecsToBtrieveTime(int32_t msecs, uint8_t* image);
