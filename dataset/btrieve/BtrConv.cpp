/*
 * Converts single field values between Btrieve record images and logical buffers, and maps each
 * Btrieve type and length to a logical field type and size. ReadOtherValue and WriteValue each
 * pick a per-type codec: packed decimal, signed numeric text, decimal float, time stamps, strings,
 * integers, bits and currency. The public wrappers decide what a failed conversion does.
 * BtrFieldFlags selects raising or zero-filling and also controls string padding and one-byte
 * integers. TimeZoneBias is read once at start-up and shifts every time stamp read and written.
 */
#include "dataset/btrieve/BtrConv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "binding/BtrErrs.h"
#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "dataset/btrieve/BtrConvDll.h"
#include "dataset/btrieve/BtrConvRead.h"
#include "formats/BinaryReal.h"
#include "formats/PackedDecimal.h"
#include "platform/TimeZone.h"

// Shared by every conversion. StringPaddedSpaces, SmallIntAsByte, Read and Write change padding,
// the byte-integer range, and whether failed conversions raise.
TBtrFieldFlags BtrFieldFlags;

// Bias in minutes, the sum of the standard and daylight biases. Time stamps multiply it by 60000
// to get milliseconds. It is computed once, so a zone change while the program runs is not seen.
int32_t TimeZoneBias = [] {
  const platform::TimeZoneFacts& zone = platform::GetTimeZoneFacts();
  return zone.bias + zone.daylightBias;
}();

using namespace btrconv;

namespace {

// Numbers in text form (packed and numeric fields) are bounded so that their digits fit the
// stack buffers below; no real field comes near.
constexpr uint16_t kMaxNumberLength = 64;
// 128 places, which matches the largest digit count a 64-byte packed field can hand to
// DigitsToNumber.
constexpr int kMaxDecimals = 2 * kMaxNumberLength;

// ---------------------------------------------------------------------------------------
// Numbers as decimal digits (packed decimal and numeric text).

// Parses `count` digits as an integer scaled down by `decimals` places; false when a
// character is not a digit.
bool DigitsToNumber(const char* digits, size_t count, bool negative, int decimals,
                    double& value) {
  // Builds "[-]digits e-decimals" and lets from_chars do the scaling. For example, digits "12345"
  // with 2 decimals become "12345e-2", which is 123.45.
  char text[kMaxNumberLength * 2 + 16];
  size_t n = 0;
  if (negative) text[n++] = '-';
  for (size_t i = 0; i < count; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return false;
    text[n++] = digits[i];
  }
  text[n++] = 'e';
  const auto exp = std::to_chars(text + n, text + sizeof text, -decimals);
  // An empty digit string fails even though the exponent was written.
  if (count == 0 || exp.ec != std::errc()) return false;
  const auto parsed = std::from_chars(text, exp.ptr, value);
  // The whole text must parse and the result must be finite. A huge exponent that overflows fails
  // here.
  return parsed.ec == std::errc() && parsed.ptr == exp.ptr && std::isfinite(value);
}

// The digits of |value| rounded to `decimals` places, without the point and without
// leading zeros ("" for zero); false when the value is not a number or too long.
struct Digits {
  // 512 bytes covers a double's up to 309 integer digits plus 128 decimals. A longer result makes
  // to_chars fail.
  char text[512];
  size_t count = 0;
  bool negative = false;
};

// Leading zeros, including those after the point, are dropped, so the result is the value scaled
// to an integer. For example, 12.5 with 2 decimals prints "12.50" and gives "1250", and 0.05 gives
// "5". A value of -0.004 prints "0.00" and gives count 0 and no sign.
bool NumberToDigits(double value, int decimals, Digits& out) {
  if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals) return false;
  char text[sizeof out.text];
  const auto r = std::to_chars(text, text + sizeof text, std::fabs(value),
                               std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return false;
  out.count = 0;
  for (const char* p = text; p != r.ptr; ++p) {
    if (*p == '.' || (*p == '0' && out.count == 0)) continue;
    out.text[out.count++] = *p;
  }
  // A value that rounds to zero has no sign.
  out.negative = value < 0 && out.count > 0;
  return true;
}

// Writes the digits right-aligned into `width` places, zero-filled in front.
bool PlaceDigits(const Digits& d, char* field, size_t width) {
  // Too many digits fails rather than truncating. For example, "1250" does not fit 3 places.
  if (d.count > width) return false;
  std::memset(field, '0', width);
  std::memcpy(field + (width - d.count), d.text, d.count);
  return true;
}

// Packed decimal: only a D sign reads as negative; a nibble above 9 fails the read.
bool ReadPacked(const uint8_t* s, uint16_t len, int decimals, double& value) {
  // A negative decimals count is rejected, since it would turn the exponent positive.
  if (len == 0 || len > kMaxNumberLength || decimals < 0) return false;
  char digits[kMaxNumberLength * 2];
  if (!packed::ReadDigits(s, len, digits)) return false;
  return DigitsToNumber(digits, packed::DigitCount(len),
                        packed::IsNegative(s, len, packed::SignRule::kOnlyD), decimals, value);
}

bool WritePacked(double value, uint16_t len, int decimals, uint8_t* d) {
  Digits digits;
  if (len == 0 || len > kMaxNumberLength || !NumberToDigits(value, decimals, digits))
    return false;
  char field[kMaxNumberLength * 2];
  if (!PlaceDigits(digits, field, packed::DigitCount(len))) return false;
  packed::WriteDigits(field, digits.negative, d, len);
  return true;
}

// Numeric text with a trailing separate sign (type 17).
bool ReadTrailingSign(const char* s, uint16_t len, int decimals, double& value) {
  // The length counts the sign character, so at least one digit is required and at most 64 digits
  // are allowed.
  if (len < 2 || len > kMaxNumberLength + 1 || decimals < 0) return false;
  const char sign = s[len - 1];
  if (sign != '+' && sign != '-') return false;
  // For example, "01234-" with 2 decimals reads as -12.34.
  return DigitsToNumber(s, len - 1u, sign == '-', decimals, value);
}

bool WriteTrailingSign(double value, uint16_t len, int decimals, char* d) {
  Digits digits;
  // With len 1 there are no digit places, so only a value that rounds to zero fits. For example,
  // 12.34 with len 6 and 2 decimals writes "01234+".
  if (len < 1 || len > kMaxNumberLength + 1 || !NumberToDigits(value, decimals, digits) ||
      !PlaceDigits(digits, d, len - 1u))
    return false;
  d[len - 1] = digits.negative ? '-' : '+';
  return true;
}

// Numeric text whose last character carries the sign (overpunch: types 8, 18, 232).
bool ReadOverpunched(const char* s, uint16_t len, int decimals, double& value) {
  if (len < 1 || len > kMaxNumberLength) return false;
  // One byte longer than the field, for the sign character appended before delegating to
  // ReadTrailingSign.
  char text[kMaxNumberLength + 1];
  std::memcpy(text, s, len);
  const char last = s[len - 1];
  bool negative = false;
  // The last character is turned back into a digit and a sign. A plain digit is positive, 'A'..'I'
  // is 1..9 positive, 'J'..'R' is 1..9 negative, '{' is 0 positive and '}' is 0 negative. For
  // example, "123J" reads as -1231.
  if (last >= '0' && last <= '9') {
  } else if (last >= 'A' && last <= 'I') {
    text[len - 1] = static_cast<char>('1' + (last - 'A'));
  } else if (last >= 'J' && last <= 'R') {
    text[len - 1] = static_cast<char>('1' + (last - 'J'));
    negative = true;
  } else if (last == '{') {
    text[len - 1] = '0';
  } else if (last == '}') {
    text[len - 1] = '0';
    negative = true;
  } else {
    return false;
  }
  text[len] = negative ? '-' : '+';
  return ReadTrailingSign(text, len + 1u, decimals, value);
}

bool WriteOverpunched(double value, uint16_t len, int decimals, char* d) {
  char text[kMaxNumberLength + 1];
  // Writes len digits plus a sign into the one-byte-longer buffer, then folds the sign into the
  // last digit.
  if (len < 1 || len > kMaxNumberLength || !WriteTrailingSign(value, len + 1u, decimals, text))
    return false;
  const bool negative = text[len] == '-';
  const int digit = text[len - 1] - '0';
  // For example, -12.34 with len 4 and 2 decimals gives "1234-", whose last digit 4 becomes 'J'+3
  // = 'M', so the field holds "123M".
  if (digit == 0)
    text[len - 1] = negative ? '}' : '{';
  else
    text[len - 1] = static_cast<char>((negative ? 'J' : 'A') + digit - 1);
  std::memcpy(d, text, len);
  return true;
}

// ---------------------------------------------------------------------------------------
// The 10-byte decimal float: sign and excess-64 exponent of ten in byte 0, then 17 digits
// 0.ddd... from byte 9 down to the high nibble of byte 1.
constexpr int kBcdDigits = 17;

bool ReadBcdFloat(const uint8_t* s, double& value) {
  // An all-zero image is zero whatever its exponent byte would say.
  if (AllZero(s, 10)) {
    value = 0;
    return true;
  }
  char digits[kBcdDigits];
  int n = 0;
  // The first digit is the high nibble of byte 9 and the last is the high nibble of byte 1. The
  // low nibble of byte 1 is never read. A nibble above 9 becomes a non-digit and fails the parse.
  for (int byte = 9; byte >= 1 && n < kBcdDigits; --byte) {
    digits[n++] = static_cast<char>('0' + (s[byte] >> 4));
    if (n < kBcdDigits) digits[n++] = static_cast<char>('0' + (s[byte] & 0x0F));
  }
  const int exponent = (s[0] & 0x7F) - 64;
  // The value is 0.ddd × 10^exponent, which is the 17-digit integer scaled down by 17 - exponent
  // places. For example, byte 0 = 0x41 with digits 15000… gives 1.5.
  return DigitsToNumber(digits, kBcdDigits, (s[0] & 0x80) != 0, kBcdDigits - exponent, value);
}

bool WriteBcdFloat(double value, uint8_t* d) {
  if (!std::isfinite(value)) return false;
  std::memset(d, 0, 10);
  // Magnitudes below 1e-16 are written as the all-zero image, which reads back as 0.
  if (std::fabs(value) < 1e-16) return true;
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, std::fabs(value),
                               std::chars_format::scientific, kBcdDigits - 1);
  if (r.ec != std::errc()) return false;
  // d.dddddddddddddddde[+-]x: 0.ddd... x 10^(x + 1).
  char digits[kBcdDigits];
  int n = 0;
  const char* p = text;
  for (; *p != 'e' && p != r.ptr; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  // Skips the 'e' and an optional '+', because from_chars does not accept a leading plus sign.
  const auto e = std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent);
  if (n != kBcdDigits || e.ec != std::errc()) return false;
  // For example, 1.5 prints "1.5000000000000000e+00", giving exponent 0 + 1 = 1 and byte 0 = 0x41.
  exponent += 1;
  // The exponent must fit the 7 bits of excess-64 beside the sign bit.
  if (exponent < -64 || exponent > 63) return false;
  d[0] = static_cast<uint8_t>((exponent + 64) | (value < 0 ? 0x80 : 0));
  n = 0;
  for (int byte = 9; byte >= 1 && n < kBcdDigits; --byte) {
    d[byte] = static_cast<uint8_t>((digits[n++] - '0') << 4);
    if (n < kBcdDigits) d[byte] |= static_cast<uint8_t>(digits[n++] - '0');
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Time stamps: 100-nanosecond units since 0001-01-01 UTC in 64 bits.
constexpr int64_t kMsecsPerDay = MSecsPerDay;

bool ReadTimeStamp(const uint8_t* s, double& value) {
  const int64_t count = Load<int64_t>(s);
  // 100-ns units become milliseconds, then the zone bias is removed.
  const int64_t msecs = count / 10000 - int64_t{TimeZoneBias} * 60000;
  const int64_t days = msecs / kMsecsPerDay;
  // Adding one day matches WriteTimeStamp, which subtracts one from the time stamp's Date. A
  // result before day 1, such as a zero count with a positive bias, reads as 0.
  value = days > 0 ? static_cast<double>((days + 1) * kMsecsPerDay + msecs % kMsecsPerDay) : 0;
  return true;
}

bool WriteTimeStamp(double value, uint8_t* d) {
  // A zero value leaves the field as WriteBtrieveValue cleared it.
  if (value == 0) return true;  // no time stamp: the zero-filled field
  try {
    const TTimeStamp stamp = MSecsToTimeStamp(value);
    // The reverse of ReadTimeStamp: Date - 1 whole days plus the time of day, with the bias added
    // back, then scaled to 100-ns units.
    const int64_t msecs = stamp.Time + (int64_t{stamp.Date} - 1) * kMsecsPerDay +
                          int64_t{TimeZoneBias} * 60000;
    Store(d, msecs * 10000);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// The 8-byte date-time (TDateTime days) of type 253.
bool ReadDateTime(const uint8_t* s, double& value) {
  try {
    // The stored value is in TDateTime days, while the logical value is in milliseconds. An
    // out-of-range value fails through EConvertError.
    value = TimeStampToMSecs(DateTimeToTimeStamp(Load<double>(s)));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

bool WriteDateTime(double value, uint8_t* d) {
  try {
    Store(d, TimeStampToDateTime(MSecsToTimeStamp(value)));
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Strings.

// Copies at most maxChars characters up to the first #0 and terminates the copy.
void CopyText(char* d, const char* s, size_t maxChars) {
  // d must hold maxChars + 1 bytes for the terminator.
  const size_t n = TextLength(s, maxChars);
  std::memcpy(d, s, n);
  d[n] = '\0';
}

void WriteString(char* d, const char* s, uint16_t len) {
  const size_t n = TextLength(s, len);
  std::memcpy(d, s, n);
  // n never exceeds len, so the padding fills exactly the rest of the field.
  if (BtrFieldFlags.StringPaddedSpaces) std::memset(d + n, ' ', len - n);
  // Otherwise the zero-filled rest ends the text; a full-length text has no terminator.
}

// ---------------------------------------------------------------------------------------
// Integers.

bool WriteInteger(const uint8_t* s, uint16_t len, bool unsignedByte, bool allowWide,
                  uint8_t* d) {
  switch (len) {
    case 1: {
      // A value outside the byte is an error, never its low byte.
      const int v = unsignedByte ? int{Load<uint16_t>(s)} : int{Load<int16_t>(s)};
      if (v < (unsignedByte ? 0 : -128) || v > (unsignedByte ? 255 : 127)) return false;
      d[0] = static_cast<uint8_t>(v);
      return true;
    }
    case 2: case 4:
      std::memcpy(d, s, len);
      return true;
    // The 6- and 8-byte widths are copied only when allowWide is set. btInteger and btAutoInc pass
    // false.
    case 6: case 8:
      if (!allowWide) return false;
      std::memcpy(d, s, len);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Blank rules.

bool IsConvertedType(uint16_t type) {
  // Types 228 to 247 and 254 go to ReadConverted and WriteConverted. The exceptions are 232 and
  // 238, which have their own cases here.
  return (type >= 228 && type <= 247 && type != 232 && type != 238) || type == 254;
}

// The bytes of the logical buffer a failed read clears: the logical value's own size, so
// that a long Btrieve field never clears past a short logical value.
uint16_t FailedReadSize(uint16_t type, uint16_t len) {
  uint16_t logical = 0, subType = 0, units = 0, localSize = 0;
  // Only the logical type is used. For example, a one-byte btInteger is INT16 and clears 2 bytes,
  // while a 300-byte btString is BLOB and clears all 300.
  MapBtrieveType(type, len, logical, subType, units, localSize);
  switch (logical) {
    case fldINT16: case fldUINT16: return 2;
    case fldDATE: case fldTIME: case fldBOOL: case fldINT32: case fldUINT32: return 4;
    case fldFLOAT: case fldTIMESTAMP: case fldINT64: case fldUINT64: return 8;
    default: return len;
  }
}

}  // namespace

bool btrconv::ReadOtherValue(uint16_t type, uint16_t len, int decimals, void* dst, const uint8_t* s,
                             uint16_t logicalLength) {
  auto* d = static_cast<uint8_t*>(dst);
  double v = 0;
  // Stores v once the conversion that set it succeeded.
  auto number = [&](bool ok) {
    if (ok) Store(d, v);
    return ok;
  };
  switch (type) {
    case btUnsigned: {
      bool zero = false;
      // The zero flag ReadInteger reports is not used here.
      return ReadInteger(s, len, true, true, d, zero);
    }
    case btFloat:
      switch (len) {
        case 4: v = Load<float>(s); return number(true);
        case 10: {
          static_assert(std::numeric_limits<long double>::digits == 64,
                        "10-byte reals are read as the x87 extended format");
          long double x = 0;
          std::memcpy(&x, s, 10);
          v = static_cast<double>(x);
          return number(std::isfinite(v));
        }
        default: return false;
      }
    case btDate: {
      int32_t day = 0;
      // A zero day, month or year reads as day 0 (empty). An impossible date fails.
      if (!BtrieveDateToDay(s, day)) return false;
      Store(d, day);
      return true;
    }
    case btTime: {
      int32_t msecs = 0;
      // An invalid time reads as midnight instead of failing, unlike btDate.
      if (!BtrieveTimeToMSecs(s, msecs)) msecs = 0;
      Store(d, msecs);
      return true;
    }
    case btDecimal: return number(ReadPacked(s, len, decimals, v));
    case btMoney: return number(ReadPacked(s, len, 2, v));
    case btLogical:
      // Any nonzero byte reads as true (-1), stored as 32 bits.
      Store(d, AllZero(s, len) ? int32_t{0} : int32_t{-1});
      return true;
    case btNumeric: case btNumericSA: case 232:
      return number(ReadOverpunched(reinterpret_cast<const char*>(s), len, decimals, v));
    case btNumericSTS:
      return number(ReadTrailingSign(reinterpret_cast<const char*>(s), len, decimals, v));
    case btBFloat:
      if (len != 4 && len != 8) return false;
      v = binaryreal::Read(s, len == 4 ? binaryreal::kSingle : binaryreal::kDouble);
      return number(true);
      return false;
    case btLString: {
      if (len == 0) return false;
      // The first byte is the length, clamped to len - 1 characters. For example, len 10 with a
      // length byte of 20 copies 9 characters.
      CopyText(reinterpret_cast<char*>(d), reinterpret_cast<const char*>(s) + 1,
               s[0] < len ? s[0] : len - 1u);
      return true;
    }
    case btZString: case btNote:
      if (len == 0) return false;
      if (len == 1) {  // mapped to a raw byte
        d[0] = s[0];
        return true;
      }
      CopyText(reinterpret_cast<char*>(d), reinterpret_cast<const char*>(s),
               (type == btNote && len > 255 ? 255 : len) - 1u);
      return true;
    case btLVar:
      // Copies len bytes, or fewer when a nonzero logicalLength is smaller.
      std::memcpy(d, s, len < logicalLength || logicalLength == 0 ? len : logicalLength);
      return true;
    case btBit: {
      // decimals is the bit number within the first byte. Numbers outside 0..7 read as false.
      const bool set = decimals >= 0 && decimals <= 7 && len > 0 && ((s[0] >> decimals) & 1);
      Store(d, set ? int16_t{-1} : int16_t{0});
      return true;
    }
    case btCurrency:
      if (len != 8) return false;
      // Fixed point with four decimals. For example, 12345 reads as 1.2345.
      v = static_cast<double>(Load<int64_t>(s)) / 10000.0;
      return number(true);
    case btTimeStamp:
      // The length check comes first, so a wrong length fails before anything is read.
      return len == 8 && number(ReadTimeStamp(s, v));
    case 238: return len == 10 && number(ReadBcdFloat(s, v));
    case 253: return len == 8 && number(ReadDateTime(s, v));
    case 255:
      if (len != 6) return false;
      v = binaryreal::Read(s, binaryreal::kReal48);
      return number(true);
    default:
      if (IsConvertedType(type))
        return ReadConverted(type, len, static_cast<int16_t>(decimals), d, s);
      return false;
  }
}

namespace {

// Expects d already zero-filled by WriteBtrieveValue, except for bit fields. Several cases rely on
// that fill for terminators and blanks.
bool WriteValue(uint16_t type, uint16_t len, int decimals, uint8_t* d, const uint8_t* s) {
  auto real = [&] { return Load<double>(s); };
  switch (type) {
    case btString:
      WriteString(reinterpret_cast<char*>(d), reinterpret_cast<const char*>(s), len);
      return true;
    case btInteger: case btAutoInc:
      // With SmallIntAsByte, a one-byte integer takes 0..255, matching its fldUINT16 mapping.
      return WriteInteger(s, len, BtrFieldFlags.SmallIntAsByte, false, d);
    case btUnsigned:
      return WriteInteger(s, len, true, true, d);
    case btFloat: {
      const double v = real();
      switch (len) {
        case 4:
          // Kept at full single precision; a value beyond the single range is an error.
          if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max())
            return false;
          Store(d, static_cast<float>(v));
          return true;
        case 8:
          Store(d, v);
          return true;
        case 10: {
          // The 10 bytes of the extended value are written. The static_assert in ReadOtherValue
          // holds for the whole file.
          const long double x = v;
          std::memcpy(d, &x, 10);
          return true;
        }
        default:
          return false;
      }
    }
    case btDate: return DayToBtrieveDate(Load<int32_t>(s), d);
    case btTime: return MSecsToBtrieveTime(Load<int32_t>(s), d);
    case btDecimal: return WritePacked(real(), len, decimals, d);
    case btMoney: return WritePacked(real(), len, 2, d);
    case btLogical:
      // False leaves the zero fill. True is written as 1 at the field's width, and other widths
      // fail.
      if (Load<int16_t>(s) == 0) return true;
      switch (len) {
        case 1: d[0] = 1; return true;
        case 2: Store(d, int16_t{1}); return true;
        case 4: Store(d, int32_t{1}); return true;
        default: return false;
      }
    case btNumeric: case btNumericSA: case 232:
      return WriteOverpunched(real(), len, decimals, reinterpret_cast<char*>(d));
    case btNumericSTS:
      return WriteTrailingSign(real(), len, decimals, reinterpret_cast<char*>(d));
    case btBFloat:
      if (len != 4 && len != 8) return false;
      return binaryreal::Write(real(), len == 4 ? binaryreal::kSingle : binaryreal::kDouble, d);
    case btLString: {
      if (len == 0) return false;
      const size_t n = TextLength(reinterpret_cast<const char*>(s), len - 1u);
      d[0] = static_cast<uint8_t>(n);
      std::memcpy(d + 1, s, n);
      return true;
    }
    case btZString:
      if (len == 0) return false;
      // At most len - 1 characters are copied, so the zero fill supplies the terminator.
      std::memcpy(d, s, TextLength(reinterpret_cast<const char*>(s), len - 1u));
      return true;
    case btLVar:
      std::memcpy(d, s, len);
      return true;
    case btBit: {
      if (decimals < 0 || decimals > 7 || len == 0) return false;
      const auto bit = static_cast<uint8_t>(1u << decimals);
      // Only the one bit changes, so the other bits of a shared byte survive. That is why bit
      // fields are never cleared first.
      d[0] = Load<int16_t>(s) != 0 ? static_cast<uint8_t>(d[0] | bit)
                                   : static_cast<uint8_t>(d[0] & ~bit);
      return true;
    }
    case btCurrency: {
      // For example, 1.23456 scales to 12345.6 and rounds to 12346.
      const double scaled = std::round(real() * 10000.0);
      // 2^63 is exact as a double; anything at or beyond it does not fit.
      if (len != 8 || !std::isfinite(scaled) || std::fabs(scaled) >= 9223372036854775808.0)
        return false;
      Store(d, static_cast<int64_t>(scaled));
      return true;
    }
    case btTimeStamp: return len == 8 && WriteTimeStamp(real(), d);
    case 238: return len == 10 && WriteBcdFloat(real(), d);
    case 253: return len == 8 && WriteDateTime(real(), d);
    case 255: return len == 6 && binaryreal::Write(real(), binaryreal::kReal48, d);
    default:
      if (IsConvertedType(type))
        return WriteConverted(type, len, static_cast<int16_t>(decimals), d, s);
      return false;  // notes and the unsupported types
  }
}

}  // namespace

void MapBtrieveType(uint16_t type, uint16_t len, uint16_t& logicalType, uint16_t& subType,
                    uint16_t& units, uint16_t& localSize) {
  // An unlisted type, or a listed one with an unmatched length, stays fldUNKNOWN with units and
  // localSize equal to len.
  logicalType = fldUNKNOWN;
  subType = 0;
  units = len;
  localSize = len;
  auto set = [&](uint16_t logical, uint16_t sub, uint16_t u, uint16_t local) {
    logicalType = logical;
    subType = sub;
    units = u;
    localSize = local;
  };
  const auto minus = [len](uint16_t n) { return static_cast<uint16_t>(len - n); };
  switch (type) {
    case btString:
      // For example, a 300-byte string becomes a memo blob with units 299 and localSize 300.
      if (len <= 255) set(fldZSTRING, 0, len, len);
      else set(fldBLOB, fldstMEMO, minus(1), len);
      break;
    case btInteger:
      switch (len) {
        case 1: set(BtrFieldFlags.SmallIntAsByte ? fldUINT16 : fldINT16, 0, 2, len); break;
        case 2: set(fldINT16, 0, 2, len); break;
        case 4: set(fldINT32, 0, len, len); break;
        case 8: set(fldINT64, 0, 8, len); break;
        default: break;
      }
      break;
    case btFloat: case btDecimal: case btNumeric: case btBFloat: case btNumericSTS:
    case btNumericSA:
      set(fldFLOAT, 0, len, 8);
      break;
    case btDate: set(fldDATE, 0, len, 8); break;
    case btTime: set(fldTIME, 0, len, 8); break;
    case btMoney: case btCurrency: set(fldFLOAT, fldstMONEY, len, 8); break;
    case btLogical: set(fldBOOL, 0, 4, len); break;
    case btLString: set(fldZSTRING, 0, minus(1), len); break;
    case btZString:
      // The one-byte case is raw bytes, and the string limit is 256 here instead of btString's
      // 255.
      if (len == 1) set(fldBYTES, 0, len, len);
      else if (len <= 256) set(fldZSTRING, 0, minus(1), len);
      else set(fldBLOB, fldstMEMO, minus(1), len);
      break;
    case btNote:
      if (len == 1) set(fldBYTES, 0, len, len);
      else if (len > 1) set(fldBLOB, fldstMEMO, minus(1), len);
      break;
    case btLVar:
      if (len < 4) set(fldBYTES, 0, len, len);
      else set(fldBLOB, fldstMEMO, minus(4), len);
      break;
    case btUnsigned:
      switch (len) {
        case 1: set(fldUINT16, 0, 2, len); break;
        case 2: set(fldUINT16, 0, len, len); break;
        case 4: set(fldUINT32, 0, len, len); break;
        case 6: set(fldBYTES, 0, len, len); break;
        case 8: set(fldUINT64, 0, len, len); break;
        default: break;
      }
      break;
    case btAutoInc:
      // The subtype is set before the length switch, so an unmatched length still carries
      // fldstAUTOINC.
      subType = fldstAUTOINC;
      switch (len) {
        case 1: set(fldINT16, fldstAUTOINC, 2, len); break;
        case 2: set(fldINT16, fldstAUTOINC, len, len); break;
        case 4: set(fldINT32, fldstAUTOINC, len, len); break;
        case 6: set(fldBYTES, fldstAUTOINC, len, len); break;
        case 8: set(fldINT64, fldstAUTOINC, len, len); break;
        default: break;
      }
      break;
    case btBit: set(fldBOOL, 0, len, len); break;
    case btTimeStamp: set(fldTIMESTAMP, 0, len, 8); break;
    case 228: case 233: case 234: case 241: case 242: case 243: case 244: case 245:
      set(fldDATE, 0, len, len);
      break;
    case 229: case 230: case 231: case 232: case 235: case 237: case 238: case 239:
    case 246: case 247: case 255:
      set(fldFLOAT, 0, len, 8);
      break;
    case 236: case 240: set(fldTIME, 0, len, len); break;
    case 253: set(fldTIMESTAMP, 0, len, 8); break;
    case 254: set(fldFLOAT, fldstMONEY, len, 8); break;
    default: break;
  }
}

void FieldDescFromDictRow(const TFieldDDFRow& row, uint16_t fieldNumber, TFieldDesc& desc) {
  // The descriptor starts zeroed. The name is trimmed and cut to leave room for a terminator.
  std::memset(&desc, 0, sizeof desc);
  desc.FieldNumber = fieldNumber;
  const std::string name = Trim(std::string_view(row.Name, TextLength(row.Name, sizeof row.Name)));
  std::memcpy(desc.FieldName, name.data(), std::min(name.size(), sizeof desc.FieldName - 1));
  uint16_t logical = 0, subType = 0, units = 0, localSize = 0;
  MapBtrieveType(row.DataType, row.Size, logical, subType, units, localSize);
  desc.FieldType = logical;
  desc.FieldSubType = subType;
  desc.FieldUnits1 = static_cast<int16_t>(units);
  if (logical == fldBLOB) {
    // A blob whose name contains "111" is marked graphic, and one containing "222" is marked
    // binary. Both have units 0.
    if (name.find("111") != std::string::npos) {
      desc.FieldUnits1 = 0;
      desc.FieldSubType = fldstGRAPHIC;
    } else if (name.find("222") != std::string::npos) {
      desc.FieldUnits1 = 0;
      desc.FieldSubType = fldstBINARY;
    }
  }
  desc.FieldLength = row.Size;
  desc.FieldUnits2 = row.Decimals;
  desc.FieldOffset = row.Offset;
  desc.ValidityState = 2;
  desc.Rights = 3;
}

void ReadBtrieveValue(uint16_t btrieveType, uint16_t length, int16_t decimals, int16_t& blank,
                      void* destination, const void* source, uint16_t logicalLength) {
  btrconv::Read(btrieveType, length, decimals, blank, destination, source, logicalLength);
}

void btrconv::ReadFailed(uint16_t btrieveType, uint16_t length, void* destination) {
  // Unless BtrFieldFlags.Read is set, RaiseBtrieveError is called with kConversionFailedStatus.
  // Otherwise the logical value is zeroed over FailedReadSize bytes.
  if (!BtrFieldFlags.Read) RaiseBtrieveError(kConversionFailedStatus);
  std::memset(destination, 0, FailedReadSize(btrieveType, length));
}

void WriteBtrieveValue(uint16_t btrieveType, uint16_t length, int16_t decimals,
                       void* destination, const void* source) {
  auto* d = static_cast<uint8_t*>(destination);
  // Bit fields share their byte with other bits, so they are not cleared. A null source leaves the
  // field blank.
  if (btrieveType != btBit) std::memset(d, 0, length);
  if (!source) return;
  if (WriteValue(btrieveType, length, decimals, d, static_cast<const uint8_t*>(source))) return;
  // Nothing of a failed write stays behind.
  if (btrieveType != btBit) std::memset(d, 0, length);
  if (!BtrFieldFlags.Write) RaiseBtrieveError(kConversionFailedStatus);
}

uint16_t BlankFillSize(uint16_t logicalType, uint16_t logicalLength) {
  // A blob's buffer holds its field's length, which may be less than the 255 bytes a blank
  // blob used to clear.
  if (logicalType == fldBLOB) return logicalLength < 255 ? logicalLength : 255;
  if (logicalType == fldFLOAT) return 8;
  return logicalLength;
}

bool BtrieveDateToDay(const uint8_t* image, int32_t& day) {
  // The image is the day byte, the month byte, then a 16-bit year.
  const int d = image[0], m = image[1], y = Load<uint16_t>(image + 2);
  if (d == 0 || m == 0 || y == 0) {
    day = 0;
    return true;
  }
  TDateTime date = 0;
  if (!TryEncodeDate(y, m, d, date)) return false;
  // The result is the time stamp's Date count, the same count DayToBtrieveDate takes back.
  day = DateTimeToTimeStamp(date).Date;
  return true;
}

bool DayToBtrieveDate(int32_t day, uint8_t* image) {
  std::memset(image, 0, 4);
  if (day == 0) return true;
  // Valid days run from 1 to MaxDateTimeDay + DateDelta. Day 0 writes the all-zero empty date.
  if (day < 1 || day > MaxDateTimeDay + DateDelta) return false;
  int y = 0, m = 0, d = 0;
  DecodeDate(TimeStampToDateTime({0, day}), y, m, d);
  image[0] = static_cast<uint8_t>(d);
  image[1] = static_cast<uint8_t>(m);
  Store(image + 2, static_cast<uint16_t>(y));
  return true;
}

bool BtrieveTimeToMSecs(const uint8_t* image, int32_t& msecs) {
  const int hundredths = image[0], s = image[1], m = image[2], h = image[3];
  if (hundredths > 99 || s > 59 || m > 59 || h > 23) return false;
  // The image is hundredths, seconds, minutes, hours. For example, 13:05:30.25 gives
  // ((13·60+5)·60+30)·1000 + 250 = 47130250 ms.
  msecs = ((h * 60 + m) * 60 + s) * 1000 + hundredths * 10;
  return true;
}

bool MSecsToBtrieveTime(int32_t msecs, uint8_t* image) {
  if (msecs < 0 || msecs >= MSecsPerDay) return false;
  // Milliseconds below a hundredth are dropped. For example, 47130257 stores 25 hundredths.
  image[0] = static_cast<uint8_t>(msecs % 1000 / 10);
  image[1] = static_cast<uint8_t>(msecs / 1000 % 60);
  image[2] = static_cast<uint8_t>(msecs / 60000 % 60);
  image[3] = static_cast<uint8_t>(msecs / 3600000);
  return true;
}
