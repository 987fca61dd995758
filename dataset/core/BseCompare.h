// Comparison of two values of one logical field type, as cursors order keys, bookmarks and
// filter operands. Values order by what they mean: numbers, dates and times as numbers,
// booleans false before true, texts by their characters.
#pragma once

#include <cstdint>

// Logical field types (the field descriptor's FieldType).
enum TLogicalType : uint16_t {
  fldUNKNOWN = 0, fldZSTRING = 1, fldDATE = 2, fldBLOB = 3, fldBOOL = 4, fldINT16 = 5,
  fldINT32 = 6, fldFLOAT = 7, fldBCD = 8, fldBYTES = 9, fldTIME = 10, fldTIMESTAMP = 11,
  fldUINT16 = 12, fldUINT32 = 13, fldFLOATIEEE = 14, fldVARBYTES = 15, fldLOCKINFO = 16,
  fldCURSOR = 17, fldINT64 = 18, fldUINT64 = 19,
};

// -1, 0 or 1 as first compares with second over `length` bytes. A value narrower than its
// type's width (a partial key) compares as bytes over the length given.
int32_t CompareTypedValues(uint16_t type, uint16_t length, bool caseInsensitive,
                           const void* first, const void* second);

// Bytes a value of a fixed-width logical type occupies once read (a double for a float
// stored in 4 or 6 bytes, 16 bits for a 1-byte integer); 0 for the types whose width is the
// field's own (texts, bytes, blobs, booleans). A filter asks for it for every field operand
// of every record, so it is known in the caller.
constexpr uint16_t LogicalWidth(uint16_t type) {
  switch (type) {
    case fldINT16:
    case fldUINT16:
      return 2;
    case fldINT32:
    case fldUINT32:
    case fldDATE:
    case fldTIME:
      return 4;
    case fldFLOAT:
    case fldTIMESTAMP:
    case fldINT64:
    case fldUINT64:
      return 8;
    default:
      return 0;
  }
}
