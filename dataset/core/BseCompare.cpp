/*
 * Compares two values by what their logical type means, chosen by a switch on the type code. Texts
 * compare character by character up to the first zero, optionally folding ASCII case. Booleans
 * compare by truth. Integers, dates, times and floats compare as numbers once the given length
 * covers their width. Everything else, and numeric values too short to read, falls back to a byte
 * comparison over the given length.
 */
#include "dataset/core/BseCompare.h"

#include <cstring>

#include "binding/BseUtils.h"

namespace {

template <class T>
int32_t Order(T a, T b) {
  // Uses only operator<, so two doubles where either is NaN compare as 0.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Compares two values read as T when the length covers T, else their bytes.
template <class T>
int32_t CompareAs(uint16_t length, const void* first, const void* second) {
  // Example: a 4-byte date given with length 2, as a partial key, compares its first 2 bytes
  // instead of being read as an int32_t.
  if (length < sizeof(T)) return CompareBytes(first, second, length);
  return Order(Load<T>(first), Load<T>(second));
}

// Folds only ASCII a to z, so bytes above 127 compare exactly even when case is ignored.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int32_t CompareText(uint16_t length, bool caseInsensitive, const void* first,
                    const void* second) {
  auto* a = static_cast<const char*>(first);
  auto* b = static_cast<const char*>(second);
  for (uint16_t i = 0; i < length; ++i) {
    // Bytes are compared as unsigned, so characters above 127 order after plain ASCII.
    unsigned char ca = static_cast<unsigned char>(caseInsensitive ? Upper(a[i]) : a[i]);
    unsigned char cb = static_cast<unsigned char>(caseInsensitive ? Upper(b[i]) : b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // The two bytes are equal here, so both texts end together and bytes after the terminator are
    // ignored.
    if (ca == 0) return 0;
  }
  return 0;
}

// Booleans of width 1, 2 or 4: any nonzero value is true, and false orders before true.
int32_t CompareBool(uint16_t length, const void* first, const void* second) {
  // Any other width makes the two values compare as equal rather than be read.
  if (length != 1 && length != 2 && length != 4) return 0;
  bool a = !IsAllZero(first, length);
  bool b = !IsAllZero(second, length);
  return Order(a, b);
}

}  // namespace

int32_t CompareTypedValues(uint16_t type, uint16_t length, bool caseInsensitive,
                           const void* first, const void* second) {
  switch (type) {
    case fldZSTRING:
      return CompareText(length, caseInsensitive, first, second);
    case fldBOOL:
      return CompareBool(length, first, second);
    case fldINT16:
      // A 1-byte field of this type is read as a signed byte; widths other than 1 or 2 compare as
      // equal.
      if (length == 1) return Order(Load<int8_t>(first), Load<int8_t>(second));
      if (length == 2) return Order(Load<int16_t>(first), Load<int16_t>(second));
      return 0;
    case fldUINT16:
      // The unsigned counterpart: a 1-byte field is read as an unsigned byte, so 200 orders after
      // 100.
      if (length == 1) return Order(Load<uint8_t>(first), Load<uint8_t>(second));
      if (length == 2) return Order(Load<uint16_t>(first), Load<uint16_t>(second));
      return 0;
    case fldINT32:
    case fldDATE:  // day number
    case fldTIME:  // milliseconds since midnight
      return CompareAs<int32_t>(length, first, second);
    case fldUINT32:
      return CompareAs<uint32_t>(length, first, second);
    case fldFLOAT:
    case fldTIMESTAMP:  // milliseconds since year 1 in a double
      return CompareAs<double>(length, first, second);
    case fldINT64:
      return CompareAs<int64_t>(length, first, second);
    case fldUINT64:
      return CompareAs<uint64_t>(length, first, second);
    default:
      // BCD, bytes, blobs, fldFLOATIEEE and every unlisted type compare as raw bytes over length.
      return CompareBytes(first, second, length);
  }
}

