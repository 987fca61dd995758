// The class library's exception family and text routines, as the programs use them.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <variant>

// Base of every failure the system raises. The message is bytes in the ANSI code page.
class Exception : public std::exception {
 public:
  Exception() = default;
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The silent exception: the application's default handler shows nothing for it. Expected
// failures of the product code carry their finished message in it.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};

class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Misuse of a dataset component (a missing name, an operation on an open database ...); the
// engine's own failures come as a descendant carrying the engine's codes.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// One argument of Format: an integer, a floating-point value or a text.
class FormatArg {
 public:
  FormatArg(int v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : value_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}

  const std::variant<int64_t, double, std::string>& value() const { return value_; }

 private:
  std::variant<int64_t, double, std::string> value_;
};

// The class library's Format: "%" [index ":"] ["-"] [width] ["." precision] type, with the
// types d, u, x, s, f, e, g, n, m and "%%". Width and precision may be "*". A directive that
// does not fit its argument raises EConvertError.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

// Trims blanks and control characters (bytes <= ' ') at both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII-only case mapping, as the class library's UpperCase and LowerCase.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// Case mapping and comparison in the ANSI code page (Windows-1252), as the class library's
// Ansi routines: accented letters have their cases too ("\xE9" and "\xC9" are the same
// letter). AnsiCompareText gives a negative, zero or positive result.
std::string AnsiUpperCase(std::string_view s);
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }
std::string IntToStr(int64_t value);
// The class library's FloatToStr: up to 15 significant digits, no trailing zeros, "." as the
// decimal point; the exponent form ("1.5E20", "1E-7") below 0.00001 and from 1E15 on.
std::string FloatToStr(double value);
// The class library's FormatFloat for number masks of digit placeholders: '0' a digit always
// shown, '#' one shown only when significant, and at most one '.', written as the locale's
// decimal separator ("####0.00" gives 12.50, -3.00 and 0.00). Rounds the value as stored half
// away from zero to the mask's decimals (1.125 gives 1.13). Raises EConvertError for any other
// character in the mask.
std::string FormatFloat(std::string_view format, double value);
// Decimal text to integer; raises EConvertError "'<text>' is not a valid integer value".
int64_t StrToInt(std::string_view s);
int64_t StrToIntDef(std::string_view s, int64_t fallback);
// Decimal text (optional sign, digits, the decimal separator, an exponent) to a number, blanks
// at both ends ignored; raises EConvertError "'<text>' is not a valid floating point value".
// The first form reads the locale's decimal separator; stored formats name theirs.
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, char decimalSeparator);
