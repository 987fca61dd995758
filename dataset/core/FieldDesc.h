// The 62-byte field descriptor: how every cursor of the dataset library describes one field
// of its records. Cursors hand out arrays of these, the field cache keeps one per field, and
// in-memory tables are built from them, so the layout is fixed to the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct TFieldDesc {
  uint16_t FieldNumber;    // 1-based
  char FieldName[32];      // zero-terminated, at most 31 characters
  uint16_t FieldType;      // logical type
  uint16_t FieldSubType;
  int16_t FieldUnits1;     // characters or digits
  int16_t FieldUnits2;     // decimal places; may be negative
  uint16_t FieldOffset;    // offset of the field in the record
  uint16_t FieldLength;    // bytes
  uint16_t NullOffset;     // offset of the field's status block, 0 when none
  int32_t ValidityState;
  int32_t Rights;
  uint16_t Calculated;
  // Spare in stored descriptors; the field cache and the descriptor lists cursors hand out
  // keep the client-side type and size of the field here.
  uint16_t LocalType;
  uint16_t LocalSize;
};
#pragma pack(pop)

static_assert(sizeof(TFieldDesc) == 62);
static_assert(offsetof(TFieldDesc, FieldName) == 2);
static_assert(offsetof(TFieldDesc, FieldType) == 34);
static_assert(offsetof(TFieldDesc, FieldSubType) == 36);
static_assert(offsetof(TFieldDesc, FieldUnits1) == 38);
static_assert(offsetof(TFieldDesc, FieldUnits2) == 40);
static_assert(offsetof(TFieldDesc, FieldOffset) == 42);
static_assert(offsetof(TFieldDesc, FieldLength) == 44);
static_assert(offsetof(TFieldDesc, NullOffset) == 46);
static_assert(offsetof(TFieldDesc, ValidityState) == 48);
static_assert(offsetof(TFieldDesc, Rights) == 52);
static_assert(offsetof(TFieldDesc, Calculated) == 56);
static_assert(offsetof(TFieldDesc, LocalType) == 58);
static_assert(offsetof(TFieldDesc, LocalSize) == 60);
