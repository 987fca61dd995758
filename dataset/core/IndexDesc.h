// The 893-byte index descriptor: one index of a cursor as the drivers describe it and the
// dataset layer reads it. Packed and fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kMaxKeyFields = 16;

#pragma pack(push, 1)
struct TIndexDesc {
  char Name[261];               // index name (or index file name with a tag), null-terminated
  uint16_t IndexNumber;
  char TagName[32];             // empty when the index has none
  char Spare295[32];
  int16_t Primary;              // flags: nonzero = set
  int16_t Unique;
  int16_t Descending;
  int16_t Maintained;
  int16_t Spare335;
  int16_t ExpressionIndex;
  uint16_t Spare339;
  uint16_t KeyFieldCount;
  uint16_t KeyLength;
  uint16_t Spare345[2];
  uint16_t KeyFields[kMaxKeyFields];  // 1-based field numbers
  char KeyExpression[221];
  char Spare602[221];
  int16_t CaseInsensitive;
  uint16_t Spare825[2];
  int16_t DescendingFields[kMaxKeyFields];
  uint16_t Spare861[16];
};
#pragma pack(pop)

static_assert(sizeof(TIndexDesc) == 893);
static_assert(offsetof(TIndexDesc, IndexNumber) == 261);
static_assert(offsetof(TIndexDesc, TagName) == 263);
static_assert(offsetof(TIndexDesc, Primary) == 327);
static_assert(offsetof(TIndexDesc, Unique) == 329);
static_assert(offsetof(TIndexDesc, Descending) == 331);
static_assert(offsetof(TIndexDesc, Maintained) == 333);
static_assert(offsetof(TIndexDesc, ExpressionIndex) == 337);
static_assert(offsetof(TIndexDesc, KeyFieldCount) == 341);
static_assert(offsetof(TIndexDesc, KeyLength) == 343);
static_assert(offsetof(TIndexDesc, KeyFields) == 349);
static_assert(offsetof(TIndexDesc, KeyExpression) == 381);
static_assert(offsetof(TIndexDesc, CaseInsensitive) == 823);
static_assert(offsetof(TIndexDesc, DescendingFields) == 829);
