/*
 * Converts between the byte images of record fields and SQLite values, in both directions.
 * Decoding picks by field type an integer, real, text or blob value that points either into the
 * image or into a scratch string holding made text. ResultField takes such a value from
 * DecodeField and hands it to SQLite as a copy. EncodeField goes the other way: it checks a SQLite
 * value against the field's type and width, then writes the image or returns kBadValue. RowImage
 * and StoreRowImage move a field between the stored record and a row buffer, and a bit field only
 * ever carries its own bit.
 */
#include "engines/sql/FieldCodec.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engines/sql/Dictionary.h"
#include "engines/sql/SqlApi.h"
#include "formats/BinaryReal.h"
#include "formats/PackedDecimal.h"
#include "formats/Unaligned.h"

namespace sqlengine {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Days from 1 January of year 1 to 1 January 1970, in the proleptic Gregorian calendar.
constexpr int64_t kDaysToUnixEpoch = 719162;
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerMs = 10000;  // timestamps count 100 ns ticks
// A double holds every number of at most this many digits.
constexpr size_t kDoubleDigits = 15;
// Every number of 18 digits fits in an int64, whose largest value has 19.
constexpr size_t kInt64Digits = 18;
// The width of the string shape given to text and blob results of computed columns.
constexpr size_t kComputedTextLength = 255;

using unaligned::LoadLittle;
using unaligned::LoadLittleSigned;
using unaligned::StoreLittle;

// An all-zero date, time or timestamp image stands for no value and decodes to the empty
// FieldValue.
bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

FieldValue Integer(int64_t i) {
  FieldValue v;
  v.type = SQLITE_INTEGER;
  v.integer = i;
  return v;
}

FieldValue Real(double d) {
  FieldValue v;
  v.type = SQLITE_FLOAT;
  v.real = d;
  return v;
}

// Points at the caller's bytes without copying them, so the value is valid only while the image or
// scratch string lives.
FieldValue Bytes(int type, const uint8_t* p, size_t n) {
  FieldValue v;
  v.type = type;
  v.bytes = p;
  v.size = n;
  return v;
}
FieldValue Blob(const uint8_t* p, size_t n) { return Bytes(SQLITE_BLOB, p, n); }
FieldValue Text(const uint8_t* p, size_t n) { return Bytes(SQLITE_TEXT, p, n); }

// Text made from the image, kept in `made` (the image may lie in the scratch's other buffer).
FieldValue MadeText(std::string& made, const char* p, size_t n) {
  // The callers format into stack buffers that end with the call, so the text must be copied into
  // the scratch string.
  made.assign(p, n);
  return Text(reinterpret_cast<const uint8_t*>(made.data()), made.size());
}

// ------------------------------------------------------------ dates and times

bool ValidDate(int y, unsigned m, unsigned d) {
  // chrono's ok() rejects month 13 or a day past the month's end, leap years included, so
  // 2023-02-29 fails while 2024-02-29 passes; years are kept to four digits.
  return year_month_day{year{y}, month{m}, day{d}}.ok() && y >= 1 && y <= 9999;
}

int64_t DaysFromYearOne(int y, unsigned m, unsigned d) {
  // sys_days counts from 1970-01-01; adding kDaysToUnixEpoch makes 0001-01-01 day 0, and
  // 1970-01-01 day 719162.
  return sys_days{year_month_day{year{y}, month{m}, day{d}}}.time_since_epoch().count() + kDaysToUnixEpoch;
}

year_month_day DateOfDay(int64_t daysFromYearOne) {
  return year_month_day{sys_days{std::chrono::days{daysFromYearOne - kDaysToUnixEpoch}}};
}

// hasDate and hasTime record which parts the text held; a missing part keeps its zero fields.
struct DateTime {
  int year = 0;
  unsigned month = 0, day = 0;
  unsigned hour = 0, minute = 0, second = 0, ms = 0;
  bool hasDate = false, hasTime = false;
};

// Reads "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or both separated by a blank or "T".
bool ParseDateTime(const char* text, DateTime& out) {
  if (!text) return false;
  while (*text == ' ') ++text;
  int used = 0;
  int y;
  unsigned mo, d;
  // The date is optional; %n records how far it reached so the time can be read after it.
  if (std::sscanf(text, "%4d-%2u-%2u%n", &y, &mo, &d, &used) == 3) {
    if (!ValidDate(y, mo, d)) return false;
    out.year = y, out.month = mo, out.day = d, out.hasDate = true;
    text += used;
    if (*text == ' ' || *text == 'T') ++text;
  }
  unsigned h, mi, s = 0;
  used = 0;
  if (std::sscanf(text, "%2u:%2u%n", &h, &mi, &used) == 2) {
    text += used;
    if (*text == ':') {
      int more = 0;
      // A second colon must be followed by seconds, or the text is rejected.
      if (std::sscanf(text, ":%2u%n", &s, &more) != 1) return false;
      text += more;
    }
    unsigned ms = 0;
    if (*text == '.') {
      ++text;
      unsigned scale = 100;
      // Fraction digits weigh 100, 10 and 1 ms; the scale then drops to 0, so ".5" gives 500 and
      // ".1234" gives 123.
      for (; *text >= '0' && *text <= '9'; ++text, scale /= 10) ms += (*text - '0') * scale;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    out.hour = h, out.minute = mi, out.second = s, out.ms = ms, out.hasTime = true;
  }
  while (*text == ' ') ++text;
  // Only blanks may follow, and at least one of the two parts must have been read.
  return *text == 0 && (out.hasDate || out.hasTime);
}

// The image is day, month and a little-endian year, so bytes 1F 0C E7 07 read as 2023-12-31; an
// impossible date comes back as the raw 4-byte blob.
FieldValue DecodeDate(const uint8_t* p, std::string& made) {
  if (AllZero(p, 4)) return {};
  const int y = p[2] | (p[3] << 8);
  if (!ValidDate(y, p[1], p[0])) return Blob(p, 4);
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, p[1], p[0]);
  return MadeText(made, text, n);
}

FieldValue DecodeTime(const uint8_t* p, std::string& made) {
  if (AllZero(p, 4)) return {};
  // The bytes are hundredths, seconds, minutes and hours; hundredths 32 print as ".320".
  if (p[3] > 23 || p[2] > 59 || p[1] > 59 || p[0] > 99) return Blob(p, 4);
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", p[3], p[2], p[1], p[0] * 10u);
  return MadeText(made, text, n);
}

// The image counts 100 ns ticks from 0001-01-01, so 864015000000 ticks are 86401500 ms, which is
// day 1 plus 1500 ms: "0001-01-02 00:00:01.500".
FieldValue DecodeTimestamp(const uint8_t* p, std::string& made) {
  const uint64_t ticks = LoadLittle(p, 8);
  if (ticks == 0) return {};
  const int64_t ms = static_cast<int64_t>(ticks / kTicksPerMs);
  const year_month_day ymd = DateOfDay(ms / kMsPerDay);
  const int64_t rest = ms % kMsPerDay;
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d",
                              static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()), static_cast<int>(rest / 3600000),
                              static_cast<int>(rest / 60000 % 60), static_cast<int>(rest / 1000 % 60),
                              static_cast<int>(rest % 1000));
  return MadeText(made, text, n);
}

// ------------------------------------------------------------ decimal digits

// The value of a sign, digits and the number of them after the point: an integer or a
// double when that keeps every digit, else the digits as text.
FieldValue DecodeDigits(bool negative, std::string& digits, unsigned decimals, std::string& made) {
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  // Leading zeros are cut, but at least decimals + 1 digits are kept: "000123" with 2 decimals
  // keeps "123" (1.23), and "0005" keeps "005" (0.05).
  digits.erase(0, std::min(first, digits.size() - std::min<size_t>(digits.size(), decimals + 1)));
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  std::string text = negative ? "-" : "";
  text.append(digits, 0, digits.size() - decimals);
  if (decimals) {
    text += '.';
    text.append(digits, digits.size() - decimals, decimals);
  }
  // Whole numbers of up to 18 digits become integers.
  if (decimals == 0 && digits.size() <= kInt64Digits) return Integer(std::strtoll(text.c_str(), nullptr, 10));
  size_t significant = digits.size();
  for (size_t i = 0; i < digits.size() && digits[i] == '0'; ++i) --significant;
  // Up to 15 significant digits a double is exact; a longer value, such as 20 digits, stays text.
  if (significant <= kDoubleDigits) return Real(std::strtod(text.c_str(), nullptr));
  return MadeText(made, text.data(), text.size());
}

// Packed decimal: D and B read as negative; a nibble above 9 leaves the bytes as a blob.
FieldValue DecodePacked(const uint8_t* p, size_t n, unsigned decimals, std::string& made) {
  std::string digits(packed::DigitCount(n), '0');
  // ReadDigits refuses nibbles above 9, and the raw bytes then come back as a blob.
  if (!packed::ReadDigits(p, n, digits.data())) return Blob(p, n);
  return DecodeDigits(packed::IsNegative(p, n, packed::SignRule::kDOrB), digits, decimals, made);
}

// Numeric text: digits with the sign folded into the last one (types 8 and 18) or a
// trailing sign character (type 17).
FieldValue DecodeNumeric(const uint8_t* p, size_t n, unsigned decimals, bool trailingSign, std::string& made) {
  std::string digits;
  bool negative = false;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (i + 1 == n) {
      if (trailingSign) {
        if (c != '+' && c != '-') return Blob(p, n);
        negative = c == '-';
        break;
      }
      // The last character carries the sign: "{" and "A" to "I" are positive 0 to 9, while "}" and
      // "J" to "R" are negative ones. So "12J" with 2 decimals is -1.21.
      if (c == '{') c = '0';
      else if (c == '}') c = '0', negative = true;
      else if (c >= 'A' && c <= 'I') c = static_cast<char>('1' + (c - 'A'));
      else if (c >= 'J' && c <= 'R') c = static_cast<char>('1' + (c - 'J')), negative = true;
    }
    // Blanks count as zeros; any other non-digit makes the whole field a blob.
    if (c == ' ') c = '0';
    if (c < '0' || c > '9') return Blob(p, n);
    digits += c;
  }
  return DecodeDigits(negative, digits, decimals, made);
}

// The value as exactly `decimals` digits after the (removed) point, leading zeros cut.
bool ScaledDigits(sqlite3_value* v, unsigned decimals, std::string& digits, bool& negative) {
  negative = false;
  digits.clear();
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: digits.assign(1, '0'); return true;
    case SQLITE_INTEGER: {
      const int64_t i = sqlite3_value_int64(v);
      negative = i < 0;
      const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
      digits = std::to_string(magnitude) + std::string(decimals, '0');
      return true;
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      if (!std::isfinite(d)) return false;
      char text[400];
      // printf rounds a double to the field's decimals, and the 400 bytes leave room for the
      // widest finite double.
      std::snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), std::fabs(d));
      negative = d < 0;
      for (const char* c = text; *c; ++c)
        if (*c != '.') digits += *c;
      break;
    }
    case SQLITE_TEXT: {
      const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      while (*t == ' ') ++t;
      if (*t == '-' || *t == '+') negative = *t++ == '-';
      std::string whole, fraction;
      while (*t >= '0' && *t <= '9') whole += *t++;
      if (*t == '.')
        for (++t; *t >= '0' && *t <= '9';) fraction += *t++;
      while (*t == ' ') ++t;
      // Trailing characters other than blanks, or a text with no digits at all, make the value
      // unusable.
      if (*t || (whole.empty() && fraction.empty())) return false;
      fraction.resize(decimals, '0');
      digits = whole + fraction;
      break;
    }
    default: return false;
  }
  const size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() : first);
  if (digits.empty()) {
    digits.assign(1, '0');
    negative = false;
  }
  return true;
}

int16_t EncodePacked(sqlite3_value* v, size_t n, unsigned decimals, uint8_t* out) {
  std::string digits;
  bool negative;
  // A value with more digits than the packed field holds is refused instead of being cut.
  if (!ScaledDigits(v, decimals, digits, negative) || digits.size() > packed::DigitCount(n))
    return kBadValue;
  digits.insert(0, packed::DigitCount(n) - digits.size(), '0');
  packed::WriteDigits(digits.data(), negative, out, n);
  return kOk;
}

int16_t EncodeNumeric(sqlite3_value* v, size_t n, unsigned decimals, bool trailingSign, uint8_t* out) {
  std::string digits;
  bool negative;
  // With a trailing sign character, the last byte is not a digit.
  const size_t width = trailingSign ? n - 1 : n;
  if (!ScaledDigits(v, decimals, digits, negative) || digits.size() > width) return kBadValue;
  digits.insert(0, width - digits.size(), '0');
  if (trailingSign) {
    digits += negative ? '-' : '+';
  } else {
    char& last = digits.back();
    // The inverse of the decode's overpunch: -121 stored in three bytes becomes "12J", and a final
    // zero becomes "}" or "{".
    last = last == '0' ? (negative ? '}' : '{')
                       : static_cast<char>((negative ? 'J' : 'A') + (last - '1'));
  }
  std::memcpy(out, digits.data(), n);
  return kOk;
}

// ------------------------------------------------------------ binary-format floats

// The binary reals a field holds: 4 or 8 bytes; nullptr for any other length.
const binaryreal::Layout* BinaryReal(size_t n) {
  return n == 4 ? &binaryreal::kSingle : n == 8 ? &binaryreal::kDouble : nullptr;
}

// ------------------------------------------------------------ numbers from values

// A whole number by its sign and magnitude, so that every value of a signed or an unsigned
// 8-byte field has one.
struct Whole {
  bool negative = false;
  uint64_t magnitude = 0;
};

// -2^63 is the lowest int64, and 2^64 is the first value past the highest uint64.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Digits with an optional sign and blanks around them, read exactly (past what an int64
// holds, up to what a uint64 holds).
bool WholeDigits(const char* t, Whole& out) {
  while (*t == ' ') ++t;
  out.negative = *t == '-';
  if (*t == '-' || *t == '+') ++t;
  if (*t < '0' || *t > '9') return false;
  char* end = nullptr;
  errno = 0;
  out.magnitude = std::strtoull(t, &end, 10);
  while (*end == ' ') ++end;
  return *end == 0 && errno == 0;
}

// The value as a whole number, as SQLite's INTEGER affinity takes it: an integer, a real
// without a fraction (within what 8 bytes hold), text that reads as either; NULL is 0.
bool ValueWhole(sqlite3_value* v, Whole& out) {
  out = {};
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return true;
    case SQLITE_INTEGER: {
      const int64_t i = sqlite3_value_int64(v);
      out.negative = i < 0;
      out.magnitude = out.negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
      return true;
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      // A real with a fraction, or one outside -2^63 up to but not including 2^64, is not a whole
      // number.
      if (d != std::trunc(d) || d < -kTwoTo63 || d >= kTwoTo64) return false;
      out.negative = d < 0;
      out.magnitude = static_cast<uint64_t>(std::fabs(d));
      return true;
    }
    case SQLITE_TEXT:
      if (WholeDigits(reinterpret_cast<const char*>(sqlite3_value_text(v)), out)) return true;
      // A number in another form ("5.0", "1e3") counts as SQLite reads it.
      return sqlite3_value_numeric_type(v) != SQLITE_TEXT && ValueWhole(v, out);
    default: return false;
  }
}

bool ValueDouble(sqlite3_value* v, double& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out = 0; return true;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: out = sqlite3_value_double(v); return true;
    case SQLITE_TEXT: {
      const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
      char* end = nullptr;
      out = std::strtod(t, &end);
      // The whole text must be a number; even trailing blanks fail, while NULL counts as 0.
      return end != t && *end == 0;
    }
    default: return false;
  }
}

int16_t EncodeInteger(sqlite3_value* v, size_t n, bool isSigned, uint8_t* out) {
  Whole w;
  // Signed fields come in the widths the engine's integers have; unsigned ones in any.
  const bool width = isSigned ? n == 1 || n == 2 || n == 4 || n == 6 || n == 8 : n >= 1 && n <= 8;
  if (!width || !ValueWhole(v, w)) return kBadValue;
  const int bits = static_cast<int>(8 * n);
  if (isSigned) {
    // Two's complement bounds: for 2 bytes half is 32768, allowing -32768 up to 32767.
    const uint64_t half = uint64_t{1} << (bits - 1);
    if (w.magnitude > (w.negative ? half : half - 1)) return kBadValue;
  } else if ((w.negative && w.magnitude != 0) || (bits < 64 && w.magnitude >> bits)) {
    return kBadValue;
  }
  // The low n bytes of the two's complement are stored, so -1 in 2 bytes becomes FF FF.
  StoreLittle(out, n, w.negative ? 0 - w.magnitude : w.magnitude);
  return kOk;
}

int16_t EncodeText(sqlite3_value* v, const FieldShape& s, uint8_t* out) {
  // NULL writes the empty text.
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  const size_t size = text ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0;
  if (!text) text = "";
  const size_t n = s.length;
  switch (s.type) {
    // A string is blank-padded and may fill the whole field with no terminator.
    case kString:
      if (size > n) return kBadValue;
      std::memset(out, ' ', n);
      std::memcpy(out, text, size);
      return kOk;
    case kLstring:
      // An lstring keeps its length in the first byte, which limits it to 255 bytes and to n - 1.
      if (size > n - 1 || size > 255) return kBadValue;
      std::memset(out, 0, n);
      out[0] = static_cast<uint8_t>(size);
      std::memcpy(out + 1, text, size);
      return kOk;
    default:  // zstring and note: zero-terminated within the field
      // n is at least 1 here, because EncodeField returns early for zero-length fields.
      if (size > n - 1) return kBadValue;
      std::memset(out, 0, n);
      std::memcpy(out, text, size);
      return kOk;
  }
}

int16_t EncodeDateTime(sqlite3_value* v, const FieldShape& s, uint8_t* out) {
  // Zeroing first means a NULL leaves the all-zero image, which decodes back to the empty value.
  std::memset(out, 0, s.length);
  if (sqlite3_value_type(v) == SQLITE_NULL) return kOk;
  DateTime t;
  if (!ParseDateTime(reinterpret_cast<const char*>(sqlite3_value_text(v)), t)) return kBadValue;
  switch (s.type) {
    case kDate:
      if (!t.hasDate) return kBadValue;
      out[0] = static_cast<uint8_t>(t.day);
      out[1] = static_cast<uint8_t>(t.month);
      StoreLittle(out + 2, 2, static_cast<uint16_t>(t.year));
      return kOk;
    case kTime:
      if (!t.hasTime) return kBadValue;
      // Only hundredths are stored, so 1234 ms keeps 123 hundredths and the final millisecond is
      // lost.
      out[0] = static_cast<uint8_t>(t.ms / 10);
      out[1] = static_cast<uint8_t>(t.second);
      out[2] = static_cast<uint8_t>(t.minute);
      out[3] = static_cast<uint8_t>(t.hour);
      return kOk;
    default: {  // timestamp
      if (!t.hasDate) return kBadValue;
      // A timestamp needs a date, and a missing time means midnight: 0001-01-02 00:00:01.500 gives
      // 86401500 ms, stored as 864015000000 ticks.
      const int64_t ms = DaysFromYearOne(t.year, t.month, t.day) * kMsPerDay +
                         ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.ms;
      StoreLittle(out, 8, static_cast<uint64_t>(ms) * kTicksPerMs);
      return kOk;
    }
  }
}

}  // namespace

// Rewrites accepted date and time text in one canonical form. "2024-03-05T00:00" becomes
// "2024-03-05", because a date at midnight drops its time, and "9:5" becomes "09:05:00.000".
bool NormalizeDateTime(const char* text, std::string& out) {
  DateTime t;
  if (!ParseDateTime(text, t)) return false;
  char buffer[40];
  const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0 && t.ms == 0;
  if (t.hasDate && (!t.hasTime || midnight))
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", t.year, t.month, t.day);
  else if (t.hasDate)
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.ms);
  else
    std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u.%03u", t.hour, t.minute, t.second, t.ms);
  out = buffer;
  return true;
}

// The SQL type each field type is declared with; any type not listed is a BLOB.
const char* DeclaredType(uint8_t type) {
  switch (type) {
    case kInteger: case kLogical: case kUnsignedBinary: case kAutoIncrement: case kBit:
      return "INTEGER";
    case kFloat: case kBfloat: case kMoney: case kCurrency:
      return "REAL";
    case kDecimal: case kNumeric: case kNumericSTS: case kNumericSA:
      return "NUMERIC";
    case kString: case kLstring: case kZstring: case kNote: case kDate: case kTime: case kTimestamp:
      return "TEXT";
    default:
      return "BLOB";
  }
}

size_t NoteLength(const uint8_t* image, size_t available) {
  return std::find(image, image + available, 0) - image;
}

FieldValue DecodeOther(const FieldShape& s, const uint8_t* image, size_t available, FieldScratch& scratch) {
  // A note reads only the bytes the record holds, up to its first zero.
  if (s.type == kNote) return Text(image, NoteLength(image, std::min<size_t>(available, s.length)));
  const size_t n = s.length;
  // The image is widened with zeros in scratch.image, and a value DecodeWord reads from that
  // padded copy is returned first.
  if (available < n) {  // a short variable-length record: the missing bytes read as zero
    scratch.image.assign(reinterpret_cast<const char*>(image), available);
    scratch.image.resize(n, '\0');
    image = reinterpret_cast<const uint8_t*>(scratch.image.data());
    FieldValue v;
    if (DecodeWord(s, image, v)) return v;
  }
  std::string& made = scratch.made;
  switch (s.type) {
    case kString: {
      // A string ends at its first zero byte, and its trailing blanks are dropped.
      size_t end = std::find(image, image + n, 0) - image;
      while (end > 0 && image[end - 1] == ' ') --end;
      return Text(image, end);
    }
    // The length byte is capped at n - 1, so a damaged length never reads past the field.
    case kLstring: return Text(image + 1, std::min<size_t>(image[0], n - 1));
    case kZstring: return Text(image, std::find(image, image + n, 0) - image);
    case kUnsignedBinary:
      if (n <= 8) {
        const uint64_t u = LoadLittle(image, n);
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Integer(static_cast<int64_t>(u));
        // Past what SQLite holds as an integer: the digits, which a double would round,
        // zero-padded to the 20 of the largest value, so that such texts order (sort, group,
        // MIN and MAX) as their numbers do; SQLite orders any text above every number.
        constexpr size_t kDigits = 20;
        char text[kDigits];
        // For example, 2^63 has 19 digits and becomes "09223372036854775808".
        const size_t n = static_cast<size_t>(std::to_chars(text, text + kDigits, u).ptr - text);
        std::memmove(text + kDigits - n, text, n);
        std::memset(text, '0', kDigits - n);
        return MadeText(made, text, kDigits);
      }
      break;
    case kBfloat:
      if (const binaryreal::Layout* real = BinaryReal(n)) return Real(binaryreal::Read(image, *real));
      break;
    case kDate: if (n == 4) return DecodeDate(image, made); break;
    case kTime: if (n == 4) return DecodeTime(image, made); break;
    case kTimestamp: if (n == 8) return DecodeTimestamp(image, made); break;
    case kDecimal: return DecodePacked(image, n, s.decimals, made);
    case kMoney: return DecodePacked(image, n, 2, made);
    case kNumeric:
    case kNumericSA: return DecodeNumeric(image, n, s.decimals, false, made);
    case kNumericSTS: if (n >= 2) return DecodeNumeric(image, n, s.decimals, true, made); break;
    // A logical field is 1 when any of its bytes is nonzero.
    case kLogical: return Integer(!AllZero(image, n));
    // The field's decimals give the bit number within the first byte; a bit number above 7 always
    // reads 0.
    case kBit: return Integer(s.decimals <= 7 && ((image[0] >> s.decimals) & 1));
    case kCurrency:
      // Currency is a signed 8-byte count of ten-thousandths, so 12345 reads as 1.2345.
      if (n == 8) return Real(static_cast<double>(LoadLittleSigned(image, 8)) / 10000.0);
      break;
    default: break;
  }
  return Blob(image, n);  // a whole number or float of no width DecodeWord reads, too
}

namespace {
// Every ResultField call runs under the engine's mutex, so one scratch serves them all.
FieldScratch gResultScratch;
}  // namespace

void ResultField(sqlite3_context* ctx, const FieldShape& s, const uint8_t* image, size_t available) {
  const FieldValue v = DecodeField(s, image, available, gResultScratch);
  switch (v.type) {
    // Integer and float values are passed on directly.
    case SQLITE_INTEGER: return sqlite3_result_int64(ctx, v.integer);
    case SQLITE_FLOAT: return sqlite3_result_double(ctx, v.real);
    case SQLITE_TEXT:
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the shared scratch can be reused by the
      // next call.
      return sqlite3_result_text(ctx, reinterpret_cast<const char*>(v.bytes), static_cast<int>(v.size),
                                 SQLITE_TRANSIENT);
    case SQLITE_BLOB: return sqlite3_result_blob(ctx, v.bytes, static_cast<int>(v.size), SQLITE_TRANSIENT);
    default: return sqlite3_result_null(ctx);
  }
}

int16_t EncodeField(const FieldShape& s, sqlite3_value* v, uint8_t* out) {
  const size_t n = s.length;
  // A zero-length field writes nothing and accepts any value.
  if (n == 0) return kOk;
  // A blob of the field's size is its image, whatever the type.
  if (sqlite3_value_type(v) == SQLITE_BLOB) {
    // A blob is taken as the field's raw image only when its size matches exactly.
    if (static_cast<size_t>(sqlite3_value_bytes(v)) != n) return kBadValue;
    std::memcpy(out, sqlite3_value_blob(v), n);
    return kOk;
  }
  switch (s.type) {
    case kString: case kLstring: case kZstring: case kNote:
      return EncodeText(v, s, out);
    case kInteger: case kAutoIncrement:
      return EncodeInteger(v, n, true, out);
    case kUnsignedBinary:
      return EncodeInteger(v, n, false, out);
    case kFloat: case kBfloat: case kCurrency: {
      double d;
      if (!ValueDouble(v, d)) return kBadValue;
      if (s.type == kBfloat) {
        const binaryreal::Layout* real = BinaryReal(n);
        return real && binaryreal::Write(d, *real, out) ? kOk : kBadValue;
      }
      if (s.type == kCurrency) {
        // Keeping |d| at or below 9.2e14 keeps d × 10000 inside an int64; the product is rounded
        // half away from zero.
        if (n != 8 || std::fabs(d) > 9.2e14) return kBadValue;
        StoreLittle(out, 8, static_cast<uint64_t>(std::llround(d * 10000.0)));
        return kOk;
      }
      // A 4-byte float field gets the double narrowed to float.
      if (n == 4) {
        const float f = static_cast<float>(d);
        std::memcpy(out, &f, 4);
        return kOk;
      }
      if (n != 8) return kBadValue;
      std::memcpy(out, &d, 8);
      return kOk;
    }
    case kDate: case kTime:
      if (n != 4) return kBadValue;
      return EncodeDateTime(v, s, out);
    case kTimestamp:
      if (n != 8) return kBadValue;
      return EncodeDateTime(v, s, out);
    case kDecimal: return EncodePacked(v, n, s.decimals, out);
    case kMoney: return EncodePacked(v, n, 2, out);
    case kNumeric: case kNumericSA: return EncodeNumeric(v, n, s.decimals, false, out);
    case kNumericSTS: return n >= 2 ? EncodeNumeric(v, n, s.decimals, true, out) : kBadValue;
    case kLogical: {
      Whole w;
      if (!ValueWhole(v, w)) return kBadValue;
      std::memset(out, 0, n);
      // Any nonzero whole number writes 1 into the first byte, and the rest of the field is
      // zeroed.
      out[0] = w.magnitude != 0;
      return kOk;
    }
    case kBit: {
      Whole w;
      if (!ValueWhole(v, w)) return kBadValue;
      if (s.decimals <= 7) {
        const uint8_t mask = static_cast<uint8_t>(1u << s.decimals);
        // Only the field's own bit of out[0] changes, and the other bits stay as the caller left
        // them; a bit number above 7 writes nothing.
        out[0] = static_cast<uint8_t>(w.magnitude ? out[0] | mask : out[0] & ~mask);
      }
      return kOk;
    }
    default:
      // Types without an encoding accept only NULL, which writes zeros.
      if (sqlite3_value_type(v) != SQLITE_NULL) return kBadValue;
      std::memset(out, 0, n);
      return kOk;
  }
}

namespace {
// The bit a bit field shows of its byte; none past the byte's last.
uint8_t BitMask(const FieldShape& s) { return s.decimals <= 7 ? static_cast<uint8_t>(1u << s.decimals) : 0; }
}  // namespace

// Missing bytes of a short record read as zero. A bit field keeps only its own bit and clears the
// rest, so the row image shows nothing of other fields that share the byte.
void RowImage(const FieldShape& s, const uint8_t* stored, size_t available, uint8_t* out) {
  const size_t n = std::min<size_t>(available, s.length);
  if (n) std::memcpy(out, stored, n);
  if (n < s.length) std::memset(out + n, 0, s.length - n);
  if (s.type == kBit && s.length) {
    out[0] &= BitMask(s);
    std::memset(out + 1, 0, s.length - 1);
  }
}

void StoreRowImage(const FieldShape& s, const uint8_t* row, uint8_t* stored) {
  if (s.type != kBit) {
    std::memcpy(stored, row, s.length);
  } else if (s.length) {
    const uint8_t mask = BitMask(s);
    // Only the field's bit is merged into the stored byte, leaving the bits of other fields that
    // share it intact.
    stored[0] = static_cast<uint8_t>((stored[0] & ~mask) | (row[0] & mask));
  }
}

// The shape a computed value is kept in: an 8-byte integer, a 255-byte string for text and blobs,
// or an 8-byte float for anything else, NULL included.
FieldShape ComputedShape(sqlite3_value* v) {
  switch (v ? sqlite3_value_type(v) : SQLITE_NULL) {
    case SQLITE_INTEGER: return {kInteger, 8, 0};
    case SQLITE_TEXT:
    case SQLITE_BLOB: return {kString, static_cast<uint16_t>(kComputedTextLength), 0};
    default: return {kFloat, 8, 0};
  }
}

}  // namespace sqlengine
