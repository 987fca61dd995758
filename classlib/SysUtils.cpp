/*
 * Text routines of the class library. Format runs a small interpreter over its format string; the
 * other functions are separate trims, case maps, comparisons and number conversions. Formatter
 * keeps one cursor into the arguments, which directives advance in order and an explicit index
 * moves. Each directive is parsed, converted to text, then padded to its width. Numbers are first
 * written with '.' and, when grouped, a placeholder byte, and only then given the locale's
 * separators; failures raise EConvertError.
 */
#include "classlib/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Locale.h"

namespace {

// One parsed directive; -1 in index, width or precision means that part was absent.
struct Directive {
  int index = -1;
  bool left = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

[[noreturn]] void BadFormat(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

class Formatter {
 public:
  Formatter(std::string_view format, std::initializer_list<FormatArg> args)
      : format_(format), args_(args.begin(), args.end()) {}

  // Copies literal text, turns "%%" into one '%', and hands every other '%' to Parse, Convert and
  // Pad in that order; a format ending in a lone '%' raises in Parse.
  std::string Run() {
    std::string out;
    size_t i = 0;
    while (i < format_.size()) {
      char c = format_[i++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (i < format_.size() && format_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      Directive d = Parse(i);
      out += Pad(Convert(d), d);
    }
    return out;
  }

 private:
  // Reads a width or precision: '*' takes the next argument, which must be an integer; digits give
  // their value; no digits give -1, so "%5d" yields 5 and "%d" yields -1.
  int Number(size_t& i) {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      const FormatArg& a = NextArg();
      if (!std::holds_alternative<int64_t>(a.value())) BadFormat(format_);
      return static_cast<int>(std::get<int64_t>(a.value()));
    }
    int n = -1;
    while (i < format_.size() && std::isdigit(static_cast<unsigned char>(format_[i])))
      n = (n < 0 ? 0 : n * 10) + (format_[i++] - '0');
    return n;
  }

  // Looks ahead over digits first, since "%3:d" has an index but "%3d" a width; only a ':' after
  // the digits makes Number read an index. A '.' with no digits after it counts as precision 0.
  // The cursor moves to the index only at the end, after any '*' width or precision has taken its
  // argument, and later directives continue from index + 1.
  Directive Parse(size_t& i) {
    Directive d;
    size_t digits = i;
    while (digits < format_.size() && std::isdigit(static_cast<unsigned char>(format_[digits])))
      ++digits;
    if (digits > i && digits < format_.size() && format_[digits] == ':') {
      d.index = Number(i);
      ++i;
    }
    if (i < format_.size() && format_[i] == '-') {
      d.left = true;
      ++i;
    }
    d.width = Number(i);
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      d.precision = Number(i);
      if (d.precision < 0) d.precision = 0;
    }
    if (i >= format_.size()) BadFormat(format_);
    d.type = static_cast<char>(std::tolower(static_cast<unsigned char>(format_[i++])));
    if (d.index >= 0) next_ = static_cast<size_t>(d.index);
    return d;
  }

  // Every use of an argument passes here, so running past the list raises instead of reading out
  // of range.
  const FormatArg& NextArg() {
    if (next_ >= args_.size()) BadFormat(format_);
    return args_[next_++];
  }

  std::string Convert(const Directive& d) {
    const FormatArg& a = NextArg();
    const auto& v = a.value();
    char buf[512];
    switch (d.type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!std::holds_alternative<int64_t>(v)) BadFormat(format_);
        int64_t n = std::get<int64_t>(v);
        // A negative 32-bit value reads as its unsigned 32-bit form, as the class library's
        // integer arguments do ("%x" of -1 is FFFFFFFF).
        if ((d.type == 'u' || d.type == 'x') && n < 0 && n >= INT32_MIN)
          n = static_cast<int64_t>(static_cast<uint32_t>(n));
        // The sign is split off so precision pads only the digits: Format("%.4d", -7) gives
        // "-0007". The magnitude is taken in unsigned arithmetic, so INT64_MIN is never negated as
        // a signed value.
        std::string digits;
        bool negative = false;
        if (d.type == 'x') {
          std::snprintf(buf, sizeof buf, "%" PRIX64, static_cast<uint64_t>(n));
          digits = buf;
        } else {
          negative = n < 0;
          std::snprintf(buf, sizeof buf, "%" PRIu64,
                        negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
          digits = buf;
        }
        if (d.precision > 0 && static_cast<int>(digits.size()) < d.precision)
          digits.insert(0, static_cast<size_t>(d.precision) - digits.size(), '0');
        return negative ? "-" + digits : digits;
      }
      case 's': {
        if (!std::holds_alternative<std::string>(v)) BadFormat(format_);
        const std::string& s = std::get<std::string>(v);
        // Precision cuts the text to that many bytes; a larger width still pads it afterwards in
        // Pad.
        if (d.precision >= 0 && static_cast<size_t>(d.precision) < s.size())
          return s.substr(0, static_cast<size_t>(d.precision));
        return s;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        // Integer arguments are accepted and formatted as doubles; 'f', 'n' and 'm' default to two
        // decimals, 'e' and 'g' to fifteen digits.
        double x;
        if (std::holds_alternative<double>(v)) x = std::get<double>(v);
        else if (std::holds_alternative<int64_t>(v)) x = static_cast<double>(std::get<int64_t>(v));
        else BadFormat(format_);
        int prec = d.precision >= 0 ? d.precision : 2;
        if (d.type == 'e')
          std::snprintf(buf, sizeof buf, "%.*E", d.precision >= 0 ? d.precision : 15, x);
        else if (d.type == 'g')
          std::snprintf(buf, sizeof buf, "%.*G", d.precision >= 0 ? d.precision : 15, x);
        else
          std::snprintf(buf, sizeof buf, "%.*f", prec, x);
        std::string s = buf;
        // 'n' and 'm' are grouped alike: 1234567.891 with "%n" becomes "1234567.89", then
        // "1<mark>234<mark>567.89", and with ',' and '.' in force "1,234,567.89".
        if (d.type == 'n' || d.type == 'm') s = GroupThousands(s);
        // The separators in force, as the class library's Format writes numbers.
        for (char& c : s)
          if (c == '.') c = platform::GetLocaleFacts().decimalSeparator;
          else if (c == kGroupMark) c = platform::GetLocaleFacts().thousandSeparator;
        return s;
      }
      // A type letter outside the list raises; Parse has already lowered it, so "%D" works as
      // "%d".
      default:
        BadFormat(format_);
    }
  }

  // Stands for the thousand separator until the separators in force are put in.
  static constexpr char kGroupMark = '\x01';

  // Adds a mark wherever a positive multiple of three integer digits remains to the right, after
  // any '-': "-1234.50" gives "-1<mark>234.50". The mark rather than the separator goes in so that
  // a thousand separator equal to '.' is not turned into the decimal separator by the swap in
  // Convert.
  static std::string GroupThousands(const std::string& s) {
    size_t begin = (s[0] == '-') ? 1 : 0;
    size_t dot = s.find('.');
    if (dot == std::string::npos) dot = s.size();
    std::string out = s.substr(0, begin);
    for (size_t i = begin; i < dot; ++i) {
      out += s[i];
      size_t remaining = dot - i - 1;
      if (remaining > 0 && remaining % 3 == 0) out += kGroupMark;
    }
    return out + s.substr(dot);
  }

  // Width only widens, with spaces on the side '-' chooses; text longer than the width is kept
  // whole.
  static std::string Pad(std::string s, const Directive& d) {
    if (d.width > 0 && static_cast<int>(s.size()) < d.width) {
      size_t fill = static_cast<size_t>(d.width) - s.size();
      if (d.left) s.append(fill, ' ');
      else s.insert(0, fill, ' ');
    }
    return s;
  }

  std::string_view format_;
  std::vector<FormatArg> args_;
  size_t next_ = 0;
};

// The unsigned cast keeps bytes from 0x80 up, such as accented ANSI letters, from counting as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  return Formatter(format, args).Run();
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  // Compared in place: field-name lookups run this once per record.
  if (a.size() != b.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

namespace {

// The upper case of one Windows-1252 character.
unsigned char AnsiUpper(unsigned char c) {
  // In Windows-1252 the lower-case letters from 0xE0 to 0xFE sit 0x20 above their capitals; 0xF7
  // is not a letter and is skipped.
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

}  // namespace

std::string AnsiUpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AnsiUpper(static_cast<unsigned char>(c)));
  return out;
}

// Orders by the code values of the upper-cased bytes, not by any collation; when one text is a
// prefix of the other the shorter comes first, so "abc" against "ABCD" gives -1.
int AnsiCompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = AnsiUpper(static_cast<unsigned char>(a[i]));
    const int cb = AnsiUpper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char text[64];
  std::snprintf(text, sizeof text, "%.14e", value);  // 15 significant digits, exact exponent
  // The exponent is read after rounding to 15 digits, so 999999999999999.9, which rounds to
  // 1.00000000000000e+15, takes the exponent form.
  const int exponent = std::atoi(std::strchr(text, 'e') + 1);
  if (exponent < -5 || exponent >= 15) {
    // "1.50000000000000e+20" -> "1.5E20": mantissa without trailing zeros, bare exponent.
    std::string mantissa(text, std::strchr(text, 'e'));
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    return mantissa + "E" + std::to_string(exponent);
  }
  // 14 - exponent decimals keep 15 significant digits: 123.456 uses "%.12f", gives
  // "123.456000000000", and trims to "123.456".
  std::snprintf(text, sizeof text, "%.*f", 14 - exponent, value);
  std::string fixed(text);
  if (fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0') fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  // Negative zero prints as "-0.00000000000000", trims to "-0", and is written "0".
  return fixed == "-0" ? "0" : fixed;
}

// Splits the mask at its first '.'; a second '.' lands in the fraction part and fails the check
// for '#' and '0' below.
std::string FormatFloat(std::string_view format, double value) {
  const size_t point = format.find('.');
  const std::string_view whole = format.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : format.substr(point + 1);
  for (std::string_view part : {whole, fraction})
    if (part.find_first_not_of("#0") != std::string_view::npos)
      throw EConvertError("The number format '" + std::string(format) + "' is not supported");
  if (!std::isfinite(value)) return FloatToStr(value);
  // Digits of |value| rounded to the mask's decimals, the last ones half away from zero.
  const int decimals = static_cast<int>(fraction.size());
  const double scale = std::pow(10.0, decimals);
  // With "0.00", 1.125 × 100 = 112.5 rounds to 113 and gives 1.13; the sign is dropped here and
  // put back at the end.
  const double rounded = std::round(std::fabs(value) * scale) / scale;
  std::vector<char> text(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, rounded)) + 1);
  std::snprintf(text.data(), text.size(), "%.*f", decimals, rounded);
  std::string digits(text.data());
  std::string integer = digits.substr(0, digits.find('.'));
  std::string decimalsText = decimals > 0 ? digits.substr(digits.find('.') + 1) : std::string();
  // Leading zeros only as far as the mask's '0's ask; trailing ones likewise.
  const size_t minInteger = static_cast<size_t>(std::count(whole.begin(), whole.end(), '0'));
  // Leading zeros are removed, and only as many are put back as the mask has '0's, wherever they
  // sit: with '.' as separator, 0.4 gives "0.4" under "#0.0" and ".4" under "#.0".
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.size() < minInteger) integer.insert(0, minInteger - integer.size(), '0');
  // Decimals up to the last '0' of the fraction mask stay and zeros beyond it go: under "0.0##",
  // 2.5 gives "2.5" and 2 gives "2.0".
  const size_t lastZero = fraction.rfind('0');
  const size_t minFraction = lastZero == std::string_view::npos ? 0 : lastZero + 1;
  while (decimalsText.size() > minFraction && decimalsText.back() == '0') decimalsText.pop_back();
  std::string out = integer;
  if (!decimalsText.empty()) out += platform::GetLocaleFacts().decimalSeparator + decimalsText;
  // The minus sign appears only when a non-zero digit is shown, so -0.001 with "0.00" gives
  // "0.00".
  const bool nonZero = (integer + decimalsText).find_first_not_of('0') != std::string::npos;
  return value < 0 && nonZero ? "-" + out : out;
}

// Blanks around the number are allowed; strtoll must consume every remaining byte, and errno
// catches values beyond 64 bits. The message quotes the text as given, untrimmed.
int64_t StrToInt(std::string_view s) {
  std::string t = Trim(s);
  if (!t.empty()) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0') return v;
  }
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Only conversion errors give the fallback: "", " 12x" and values beyond 64 bits all do.
int64_t StrToIntDef(std::string_view s, int64_t fallback) {
  try {
    return StrToInt(s);
  } catch (const EConvertError&) {
    return fallback;
  }
}

double StrToFloat(std::string_view s) {
  return StrToFloat(s, platform::GetLocaleFacts().decimalSeparator);
}

// With ',' as separator "1,5" reads as 1.5 and "1.5" fails, because its point becomes '?'; with
// '.' as separator the first branch wins and no point is replaced.
double StrToFloat(std::string_view s, char decimalSeparator) {
  std::string text = Trim(s);
  // Only the separator named marks the decimals; any other point makes the text invalid.
  for (char& c : text)
    if (c == decimalSeparator) c = '.';
    else if (c == '.') c = '?';
  double d = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no leading '+', so one is skipped here; it does read "inf" and "nan", which
  // the finiteness check then rejects.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, d);
  if (text.empty() || error != std::errc() || end != last || !std::isfinite(d))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return d;
}
