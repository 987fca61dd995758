// Field images of the record files as SQL values, and back. One codec serves the
// virtual tables (reading columns, writing rows) and the fetched rows (each column's
// value written in its described type and length; a writable result's rows carry the
// stored images themselves, see RowImage).
//
// Values as SQL sees them: integers, logicals and bits as INTEGER (an unsigned value past
// what an INTEGER holds as TEXT of its digits, zero-padded to 20, which orders such values
// as their numbers and above every INTEGER); floats, money and currency as REAL; packed
// and numeric fields as REAL, or as INTEGER without decimals, and as TEXT of their digits
// when a double would lose some; strings as TEXT without their padding; dates
// 'YYYY-MM-DD', times 'HH:MM:SS.mmm', timestamps 'YYYY-MM-DD HH:MM:SS.mmm' (UTC); blank
// dates, times and timestamps as NULL; anything else as BLOB. Whole-number fields take
// values as SQLite's INTEGER columns do (text that reads as a number, reals without a
// fraction), within their limits. Reading a value and writing it back gives the image it
// came from (strings padded as their type pads).
#pragma once

#include <sqlite3.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/btrieve/BtrApi.h"
#include "formats/Unaligned.h"

namespace sqlengine {

struct FieldShape {
  uint8_t type = 0;
  uint16_t length = 0;
  uint8_t decimals = 0;
};

// The column type SQL is told, which gives the column its affinity.
const char* DeclaredType(uint8_t type);

// A field's value as SQL sees it: its type (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT,
// SQLITE_BLOB or SQLITE_NULL) and the part that type uses. Text and blob bytes lie in the
// record or in the scratch they were decoded with, valid until its next use.
struct FieldValue {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// Room for values made from an image: the padded image of a short record's field, and
// text written from it.
struct FieldScratch {
  std::string image;
  std::string made;
};

// Whole numbers and floats of the widths one load reads: the fields a scan meets most,
// read inline where a column or a filter asks. False for any other field.
inline bool DecodeWord(const FieldShape& s, const uint8_t* image, FieldValue& out) {
  static_assert(std::endian::native == std::endian::little, "field images are little-endian");
  switch (s.type) {
    case btrieve::kInteger:
    case btrieve::kAutoIncrement:
      out.type = SQLITE_INTEGER;
      switch (s.length) {
        case 1: out.integer = static_cast<int8_t>(image[0]); return true;
        case 2: out.integer = unaligned::Load<int16_t>(image); return true;
        case 4: out.integer = unaligned::Load<int32_t>(image); return true;
        case 8: out.integer = unaligned::Load<int64_t>(image); return true;
        default: return false;
      }
    case btrieve::kFloat:
      out.type = SQLITE_FLOAT;
      if (s.length == 8) out.real = unaligned::Load<double>(image);
      else if (s.length == 4) out.real = unaligned::Load<float>(image);
      else return false;
      return true;
    default: return false;
  }
}

// Every field DecodeWord does not read, and any field of a short image.
FieldValue DecodeOther(const FieldShape& shape, const uint8_t* image, size_t available, FieldScratch& scratch);

// The field's value. `image` holds `available` bytes of the field (fewer than its length
// for a note at the end of a short record).
inline FieldValue DecodeField(const FieldShape& shape, const uint8_t* image, size_t available,
                              FieldScratch& scratch) {
  FieldValue v;
  if (available >= shape.length && DecodeWord(shape, image, v)) return v;
  return DecodeOther(shape, image, available, scratch);
}

// Sets the result of `ctx` to the field's value (DecodeField).
void ResultField(sqlite3_context* ctx, const FieldShape& shape, const uint8_t* image, size_t available);

// Writes `value` as the field's image into `out` (`shape.length` bytes). A bit field keeps
// the other bits of its byte; every other type fills the whole image. Returns 0, or
// kBadValue when the value does not fit the field.
int16_t EncodeField(const FieldShape& shape, sqlite3_value* value, uint8_t* out);

// A field as a fetched row of its table carries it, from `available` bytes of the stored
// field (those past a short record's end read as zero): the stored bytes themselves, which
// hold what no SQL value can (a float that is not a number, text after its end), except that
// a bit field shows its own bit only, as a value written into a cleared byte gives it.
void RowImage(const FieldShape& shape, const uint8_t* stored, size_t available, uint8_t* out);

// Writes a row's image of a field (RowImage) into the stored field: all its bytes, except that
// a bit field sets its own bit only and keeps the other bits of its byte.
void StoreRowImage(const FieldShape& shape, const uint8_t* row, uint8_t* stored);

// The shape a computed result column takes from its first value.
FieldShape ComputedShape(sqlite3_value* value);

// A date, time or date and time in one of the forms above (seconds and milliseconds may
// be left out), rewritten in the form its column values take; false when it is none.
bool NormalizeDateTime(const char* text, std::string& out);

// The text of a note field: up to its first #0 within `available` bytes.
size_t NoteLength(const uint8_t* image, size_t available);

}  // namespace sqlengine
