// The class library's Variant, as far as field values and dataset searches need it: empty,
// Null, integers, booleans, text, double, date and arrays of variants (several key values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varInteger = 0x0003,
  varDouble = 0x0005,
  varDate = 0x0007,
  varBoolean = 0x000B,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x200C,  // an array of variants
};

// Raised when a variant is used as what it does not hold ("Invalid variant type conversion").
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

class Variant {
 public:
  Variant() = default;
  static Variant Null();
  static Variant FromString(std::string s);
  static Variant FromDouble(double d);
  static Variant FromDate(TDateTime d);
  // 32-bit values are varInteger, wider ones varInt64.
  static Variant FromInteger(int64_t i);
  static Variant FromBool(bool b);
  static Variant FromArray(std::vector<Variant> items);

  TVarType VarType() const { return type_; }
  // The held text (empty unless varString) and number (0 unless numeric, date or boolean;
  // a boolean is -1 or 0 as the class library counts it).
  const std::string& AsString() const { return text_; }
  double AsNumber() const { return number_; }
  int64_t AsInteger() const { return integer_; }
  const std::vector<Variant>& Items() const { return items_; }

  bool operator==(const Variant& other) const = default;

 private:
  TVarType type_ = varEmpty;
  std::string text_;
  double number_ = 0;
  int64_t integer_ = 0;
  std::vector<Variant> items_;
};

bool VarIsNull(const Variant& v);
// Empty or Null: the two ways a variant holds no value.
bool VarIsEmptyOrNull(const Variant& v);
bool VarIsArray(const Variant& v);
// Highest index of an array (its count - 1); raises EVariantError for a non-array.
int VarArrayHighBound(const Variant& v);
const Variant& VarArrayItem(const Variant& v, int index);

// Text of a variant: empty for varEmpty and varNull; integers in decimal; booleans "True" or
// "False"; numbers with up to 15 significant digits and the locale's decimal separator; dates
// as DateTimeToStr shows them. An array raises EVariantError.
std::string VarToStr(const Variant& v);
// Number of a variant: texts are read with the locale's decimal separator and raise
// EConvertError "'<text>' is not a valid floating point value" when they are not numbers;
// varEmpty gives 0; Null and arrays raise EVariantError.
double VarToReal(const Variant& v);
// Whole number of a variant: numbers round half to even, as the class library does; texts
// raise EConvertError "'<text>' is not a valid integer value"; Null and arrays raise.
int64_t VarToInt(const Variant& v);
// A boolean of a variant: numbers are true when nonzero; the texts "True"/"False" (any case)
// and numbers in text are read; anything else raises EVariantError.
bool VarToBool(const Variant& v);
