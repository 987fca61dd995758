// The class library's Variant, as far as field values need it: empty, text, double or date.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "classlib/DateUtils.h"

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varDouble = 0x0005,
  varDate = 0x0007,
  varString = 0x0100,
};

class Variant {
 public:
  Variant() = default;
  static Variant FromString(std::string s);
  static Variant FromDouble(double d);
  static Variant FromDate(TDateTime d);

  TVarType VarType() const { return type_; }
  // The held text (empty unless varString) and number (0 unless varDouble or varDate).
  const std::string& AsString() const { return text_; }
  double AsNumber() const { return number_; }

  bool operator==(const Variant& other) const = default;

 private:
  TVarType type_ = varEmpty;
  std::string text_;
  double number_ = 0;
};

// Text of a variant: empty for varEmpty; numbers with up to 15 significant digits and the
// locale's decimal separator; dates as DateTimeToStr shows them.
std::string VarToStr(const Variant& v);
// Number of a variant: texts are read with the locale's decimal separator and raise
// EConvertError "'<text>' is not a valid floating point value" when they are not numbers;
// varEmpty gives 0.
double VarToReal(const Variant& v);
