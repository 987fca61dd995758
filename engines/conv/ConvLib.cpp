// The conversion library, loaded at run time in place of "queltc32.dll": 32 entries that turn
// stored date, time and number formats into plain values and back. Every
// entry answers 0 on success and 1 when the bytes or the value do not fit its format; it never
// touches more bytes than its format (or the length it is given) holds.
//
// The neutral date-time value that dates and times cross in: a double counting days with
// 0001-01-01 00:00 as 1.0 (the class library's time-stamp day number) plus the time of day as
// a fraction. Date entries use its whole part, time entries its fraction.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "classlib/DateUtils.h"
#include "formats/Unaligned.h"

#define CONV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int16_t kOk = 0;
constexpr int16_t kFailed = 1;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kHundredthsPerDay = 8640000.0;
// Neutral day of 1970-01-01, the epoch of the seconds counts.
constexpr double kDay1970 = DateDelta + 25569.0;

using unaligned::Load;
using unaligned::Store;

// Calendar date <-> neutral day; false for a day that does not exist.
bool NeutralFromDate(int year, int month, int day, double& value) {
  TDateTime date = 0;
  if (!TryEncodeDate(year, month, day, date)) return false;
  value = date + DateDelta;
  return true;
}

bool DateFromNeutral(double value, int& year, int& month, int& day) {
  if (!std::isfinite(value) || value < 1 || value >= MaxDateTimeDay + DateDelta + 1.0)
    return false;
  DecodeDate(std::floor(value) - DateDelta, year, month, day);
  return year != 0;
}

// The time of day of a neutral value in whole units of 1/perDay day, rounded; a time that
// rounds up to midnight stays on the last unit of the day.
bool TimeUnits(double value, double perDay, int64_t& units) {
  if (!std::isfinite(value) || value < 0) return false;
  units = std::llround((value - std::floor(value)) * perDay);
  if (units >= static_cast<int64_t>(perDay)) units = static_cast<int64_t>(perDay) - 1;
  return true;
}

// Little-endian or big-endian integers of 1, 2, 4 or 8 bytes.
bool ValidWidth(int16_t len) { return len == 1 || len == 2 || len == 4 || len == 8; }

uint64_t LoadBytes(const uint8_t* s, int16_t len, bool bigEndian) {
  const auto n = static_cast<size_t>(len);
  return bigEndian ? unaligned::LoadBig(s, n) : unaligned::LoadLittle(s, n);
}

void StoreBytes(uint8_t* d, int16_t len, bool bigEndian, uint64_t v) {
  const auto n = static_cast<size_t>(len);
  if (bigEndian)
    unaligned::StoreBig(d, n, v);
  else
    unaligned::StoreLittle(d, n, v);
}

int64_t SignExtend(uint64_t v, int16_t len) {
  if (len == 8) return static_cast<int64_t>(v);
  const uint64_t sign = uint64_t{1} << (8 * len - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

// round(value x scale) as an integer of len bytes, signed or not; false when it does not fit.
bool ScaledInteger(double value, double scale, int16_t len, bool isUnsigned, uint64_t& bits) {
  const double scaled = std::round(value * scale);
  if (!std::isfinite(scaled)) return false;
  const double bitsWide = 8.0 * len;
  const double high = isUnsigned ? std::ldexp(1.0, static_cast<int>(bitsWide))
                                 : std::ldexp(1.0, static_cast<int>(bitsWide) - 1);
  const double low = isUnsigned ? 0 : -high;
  if (scaled < low || scaled >= high) return false;
  bits = isUnsigned ? static_cast<uint64_t>(scaled)
                    : static_cast<uint64_t>(static_cast<int64_t>(scaled));
  return true;
}

bool ValidDecimals(int16_t dec) { return dec >= 0 && dec <= 18; }

// Decimal digits of a fixed number of characters.
bool ReadDigits(const char* s, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

void WriteDigits(char* d, int count, int value) {
  for (int i = count - 1; i >= 0; --i) {
    d[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Times as a 32-bit unsigned count of 1/perDay days since midnight.
int16_t GetTimeCount(const void* source, double* value, double perDay) {
  const uint32_t n = Load<uint32_t>(source);
  if (!value || n >= perDay) return kFailed;
  *value = n / perDay;
  return kOk;
}

int16_t SetTimeCount(void* destination, double value, double perDay) {
  int64_t units = 0;
  if (!TimeUnits(value, perDay, units)) return kFailed;
  Store(destination, static_cast<uint32_t>(units));
  return kOk;
}

int16_t GetDateOf(int year, int month, int day, double* value) {
  double v = 0;
  if (!value || !NeutralFromDate(year, month, day, v)) return kFailed;
  *value = v;
  return kOk;
}

}  // namespace

// Long year-month-day: a 32-bit signed integer yyyymmdd (20261212).
CONV_EXPORT int16_t Get_LongYMD(const void* source, double* value) {
  const int32_t n = Load<int32_t>(source);
  return GetDateOf(n / 10000, n / 100 % 100, n % 100, value);
}

// The same format as Get_LongYMD.
CONV_EXPORT int16_t Set_LongDate(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  Store(destination, static_cast<int32_t>(y * 10000 + m * 100 + d));
  return kOk;
}

// Binary numbers: an integer of len (1, 2, 4 or 8) bytes holding value x 10^dec; a = 1:
// unsigned, else two's complement; b = 1: most significant byte first, else least first.
CONV_EXPORT int16_t Get_Binary(const void* source, int16_t len, int16_t dec, int16_t a,
                               int16_t b, double* value) {
  if (!value || !ValidWidth(len) || !ValidDecimals(dec)) return kFailed;
  const uint64_t bits = LoadBytes(static_cast<const uint8_t*>(source), len, b == 1);
  const double n = a == 1 ? static_cast<double>(bits) : static_cast<double>(SignExtend(bits, len));
  *value = n / std::pow(10.0, dec);
  return kOk;
}

CONV_EXPORT int16_t Set_Binary(void* destination, int16_t len, int16_t dec, int16_t a, int16_t b,
                               double value) {
  uint64_t bits = 0;
  if (!ValidWidth(len) || !ValidDecimals(dec) ||
      !ScaledInteger(value, std::pow(10.0, dec), len, a == 1, bits))
    return kFailed;
  StoreBytes(static_cast<uint8_t*>(destination), len, b == 1, bits);
  return kOk;
}

// Days after a base: a 32-bit signed count n >= 1 of days after the neutral day `base`.
CONV_EXPORT int16_t Get_MagicDate(const void* source, double* value, int32_t base) {
  const int32_t n = Load<int32_t>(source);
  if (!value || n < 1) return kFailed;
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(static_cast<double>(n) + base, y, m, d)) return kFailed;
  *value = static_cast<double>(n) + base;
  return kOk;
}

CONV_EXPORT int16_t Set_MagicDate(void* destination, double value, int32_t base) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  const double n = std::floor(value) - base;
  if (n < 1 || n > std::numeric_limits<int32_t>::max()) return kFailed;
  Store(destination, static_cast<int32_t>(n));
  return kOk;
}

// Seconds since 1970-01-01 00:00: a 32-bit signed count, taken as it stands (no time-zone
// shift).
CONV_EXPORT int16_t Get_Ctime(const void* source, double* value) {
  if (!value) return kFailed;
  *value = kDay1970 + Load<int32_t>(source) / kSecondsPerDay;
  return kOk;
}

CONV_EXPORT int16_t Set_Ctime(void* destination, double value) {
  if (!std::isfinite(value)) return kFailed;
  const double seconds = std::round((value - kDay1970) * kSecondsPerDay);
  if (seconds < std::numeric_limits<int32_t>::min() ||
      seconds > std::numeric_limits<int32_t>::max())
    return kFailed;
  Store(destination, static_cast<int32_t>(seconds));
  return kOk;
}

// Hundredths: a little-endian two's complement integer of len (1, 2, 4 or 8) bytes holding
// value x 100.
CONV_EXPORT int16_t Get_MagicNum100(const void* source, int16_t len, double* value) {
  return Get_Binary(source, len, 2, 0, 0, value);
}

CONV_EXPORT int16_t Set_MagicNum100(void* destination, int16_t len, double value) {
  return Set_Binary(destination, len, 2, 0, 0, value);
}

// Hundredths of a second since midnight: a 32-bit unsigned count.
CONV_EXPORT int16_t Get_TasProTime(const void* source, double* value) {
  return GetTimeCount(source, value, kHundredthsPerDay);
}

CONV_EXPORT int16_t Set_TasProTime(void* destination, double value) {
  return SetTimeCount(destination, value, kHundredthsPerDay);
}

// Numbers as text of len characters, right-aligned and blank-padded: an optional "-",
// digits, and "." with dec digits after it when dec > 0 (" -12.50").
CONV_EXPORT int16_t Get_TasProNum(const void* source, int16_t len, int16_t dec, double* value) {
  if (!value || len < 1 || len > 64 || !ValidDecimals(dec)) return kFailed;
  const char* s = static_cast<const char*>(source);
  const char* first = s;
  const char* last = s + len;
  while (first != last && *first == ' ') ++first;
  double v = 0;
  const auto r = std::from_chars(first, last, v, std::chars_format::fixed);
  if (first == last || r.ec != std::errc() || r.ptr != last) return kFailed;
  *value = v;
  return kOk;
}

CONV_EXPORT int16_t Set_TasProNum(void* destination, int16_t len, int16_t dec, double value) {
  if (len < 1 || len > 64 || !ValidDecimals(dec) || !std::isfinite(value)) return kFailed;
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, dec);
  const auto n = r.ptr - text;
  if (r.ec != std::errc() || n > len) return kFailed;
  char* d = static_cast<char*>(destination);
  std::memset(d, ' ', static_cast<size_t>(len - n));
  std::memcpy(d + (len - n), text, static_cast<size_t>(n));
  return kOk;
}

// Seconds since midnight: a 32-bit unsigned count.
CONV_EXPORT int16_t Get_MagicTime(const void* source, double* value) {
  return GetTimeCount(source, value, kSecondsPerDay);
}

CONV_EXPORT int16_t Set_MagicTime(void* destination, double value) {
  return SetTimeCount(destination, value, kSecondsPerDay);
}

// Year-month-day record: 16-bit year, then month and day bytes.
CONV_EXPORT int16_t Get_YMD(const void* source, double* value) {
  const auto* s = static_cast<const uint8_t*>(source);
  return GetDateOf(Load<uint16_t>(s), s[2], s[3], value);
}

#ifndef CONV_OMIT_SET_YMD
CONV_EXPORT int16_t Set_YMD(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  auto* p = static_cast<uint8_t*>(destination);
  Store(p, static_cast<uint16_t>(y));
  p[2] = static_cast<uint8_t>(m);
  p[3] = static_cast<uint8_t>(d);
  return kOk;
}
#endif

// Six characters YYMMDD; years 50-99 are 1950-1999, 00-49 are 2000-2049.
CONV_EXPORT int16_t Get_YYMMDD(const void* source, double* value) {
  const char* s = static_cast<const char*>(source);
  int yy = 0, m = 0, d = 0;
  if (!ReadDigits(s, 2, yy) || !ReadDigits(s + 2, 2, m) || !ReadDigits(s + 4, 2, d))
    return kFailed;
  return GetDateOf(yy < 50 ? 2000 + yy : 1900 + yy, m, d, value);
}

CONV_EXPORT int16_t Set_YYMMDD(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d) || y < 1950 || y > 2049) return kFailed;
  char* p = static_cast<char*>(destination);
  WriteDigits(p, 2, y % 100);
  WriteDigits(p + 2, 2, m);
  WriteDigits(p + 4, 2, d);
  return kOk;
}

// Eight characters YYYYMMDD.
CONV_EXPORT int16_t Get_YYYYMMDD(const void* source, double* value) {
  const char* s = static_cast<const char*>(source);
  int y = 0, m = 0, d = 0;
  if (!ReadDigits(s, 4, y) || !ReadDigits(s + 4, 2, m) || !ReadDigits(s + 6, 2, d))
    return kFailed;
  return GetDateOf(y, m, d, value);
}

CONV_EXPORT int16_t Set_YYYYMMDD(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  char* p = static_cast<char*>(destination);
  WriteDigits(p, 4, y);
  WriteDigits(p + 4, 2, m);
  WriteDigits(p + 6, 2, d);
  return kOk;
}

// Days from 1900-01-01 as day 1: a 32-bit signed count.
constexpr double kTasProDay0 = DateDelta + 1.0;  // 1899-12-31

CONV_EXPORT int16_t Get_TasProDate(const void* source, double* value) {
  const int32_t n = Load<int32_t>(source);
  int y = 0, m = 0, d = 0;
  if (!value || n < 1 || !DateFromNeutral(kTasProDay0 + n, y, m, d)) return kFailed;
  *value = kTasProDay0 + n;
  return kOk;
}

CONV_EXPORT int16_t Set_TasProDate(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  const double n = std::floor(value) - kTasProDay0;
  if (n < 1) return kFailed;
  Store(destination, static_cast<int32_t>(n));
  return kOk;
}

// Unsigned decimals: 2 x len BCD digits, two a byte (high nibble first), with dec of them
// after the implied point; no sign.
CONV_EXPORT int16_t Get_UDecimal(const void* source, int16_t len, int16_t dec, double* value) {
  if (!value || len < 1 || len > 32 || dec < 0 || dec > 2 * len) return kFailed;
  const auto* s = static_cast<const uint8_t*>(source);
  char text[80];
  int n = 0;
  for (int i = 0; i < len; ++i)
    for (int digit : {s[i] >> 4, s[i] & 0x0F}) {
      if (digit > 9) return kFailed;
      text[n++] = static_cast<char>('0' + digit);
    }
  text[n++] = 'e';
  const auto e = std::to_chars(text + n, text + sizeof text, -dec);
  double v = 0;
  const auto r = std::from_chars(text, e.ptr, v);
  if (r.ec != std::errc() || r.ptr != e.ptr) return kFailed;
  *value = v;
  return kOk;
}

CONV_EXPORT int16_t Set_UDecimal(void* destination, int16_t len, int16_t dec, double value) {
  if (len < 1 || len > 32 || dec < 0 || dec > 2 * len || !std::isfinite(value) || value < 0)
    return kFailed;
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, dec);
  if (r.ec != std::errc()) return kFailed;
  char digits[80];
  int n = 0;
  for (const char* p = text; p != r.ptr; ++p) {
    if (*p == '.' || (*p == '0' && n == 0)) continue;
    if (n == 2 * len) return kFailed;
    digits[n++] = *p;
  }
  auto* d = static_cast<uint8_t*>(destination);
  std::memset(d, 0, static_cast<size_t>(len));
  // Right-aligned: the last digit goes into the low nibble of the last byte.
  for (int i = 0; i < n; ++i) {
    const int place = 2 * len - n + i;
    const auto digit = static_cast<uint8_t>(digits[i] - '0');
    d[place / 2] |= static_cast<uint8_t>(place % 2 == 0 ? digit << 4 : digit);
  }
  return kOk;
}

// Ten-thousandths: a 64-bit signed integer holding value x 10000.
CONV_EXPORT int16_t Get_VBCurrency(const void* source, double* value) {
  if (!value) return kFailed;
  *value = static_cast<double>(Load<int64_t>(source)) / 10000.0;
  return kOk;
}

CONV_EXPORT int16_t Set_VBCurrency(void* destination, double value) {
  uint64_t bits = 0;
  if (!ScaledInteger(value, 10000.0, 8, false, bits)) return kFailed;
  Store(destination, bits);
  return kOk;
}

// Four-byte dates: day, month, then a 16-bit year.
CONV_EXPORT int16_t Get_BtrieveDate(const void* source, double* value) {
  const auto* s = static_cast<const uint8_t*>(source);
  return GetDateOf(Load<uint16_t>(s + 2), s[1], s[0], value);
}

CONV_EXPORT int16_t Set_BtrieveDate(void* destination, double value) {
  int y = 0, m = 0, d = 0;
  if (!DateFromNeutral(value, y, m, d)) return kFailed;
  auto* p = static_cast<uint8_t*>(destination);
  p[0] = static_cast<uint8_t>(d);
  p[1] = static_cast<uint8_t>(m);
  Store(p + 2, static_cast<uint16_t>(y));
  return kOk;
}

// Four-byte times: hundredths, seconds, minutes, hours; the value is the time of day alone.
CONV_EXPORT int16_t Get_BtrieveTime(const void* source, double* value) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!value || s[0] > 99 || s[1] > 59 || s[2] > 59 || s[3] > 23) return kFailed;
  *value = (((s[3] * 60 + s[2]) * 60 + s[1]) * 100 + s[0]) / kHundredthsPerDay;
  return kOk;
}

CONV_EXPORT int16_t Set_BtrieveTime(void* destination, double value) {
  int64_t units = 0;
  if (!TimeUnits(value, kHundredthsPerDay, units)) return kFailed;
  auto* p = static_cast<uint8_t*>(destination);
  p[0] = static_cast<uint8_t>(units % 100);
  p[1] = static_cast<uint8_t>(units / 100 % 60);
  p[2] = static_cast<uint8_t>(units / 6000 % 60);
  p[3] = static_cast<uint8_t>(units / 360000);
  return kOk;
}
