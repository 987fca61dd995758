/*
 * Builds variants through factory functions that set the type tag and the member it reads, and
 * turns them back into values by switching on that tag. Integers, dates and booleans also fill the
 * number, so AsNumber serves every numeric kind. Text conversions go through the SysUtils routines
 * and follow the locale's decimal separator.
 */
#include "classlib/Variants.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "platform/Locale.h"

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

Variant Variant::FromString(std::string s) {
  Variant v;
  v.type_ = varString;
  v.text_ = std::move(s);
  return v;
}

Variant Variant::FromDouble(double d) {
  Variant v;
  v.type_ = varDouble;
  v.number_ = d;
  return v;
}

Variant Variant::FromDate(TDateTime d) {
  Variant v;
  v.type_ = varDate;
  v.number_ = d;
  return v;
}

// The number is filled too, so VarToReal needs no integer case; 3000000000 is outside 32 bits and
// becomes varInt64.
Variant Variant::FromInteger(int64_t i) {
  Variant v;
  v.type_ = (i >= INT32_MIN && i <= INT32_MAX) ? varInteger : varInt64;
  v.integer_ = i;
  v.number_ = static_cast<double>(i);
  return v;
}

// True is stored as -1 in both integer and number, so VarToReal of true gives -1.
Variant Variant::FromBool(bool b) {
  Variant v;
  v.type_ = varBoolean;
  v.integer_ = b ? -1 : 0;
  v.number_ = b ? -1 : 0;
  return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.type_ = varArray;
  v.items_ = std::move(items);
  return v;
}

bool VarIsNull(const Variant& v) { return v.VarType() == varNull; }
bool VarIsEmptyOrNull(const Variant& v) { return v.VarType() == varEmpty || v.VarType() == varNull; }
bool VarIsArray(const Variant& v) { return v.VarType() == varArray; }

namespace {

[[noreturn]] void InvalidConversion() { throw EVariantError("Invalid variant type conversion"); }

}  // namespace

int VarArrayHighBound(const Variant& v) {
  if (!VarIsArray(v)) InvalidConversion();
  return static_cast<int>(v.Items().size()) - 1;
}

// Valid indexes run from 0 to the high bound; an empty array has high bound -1 and accepts none.
const Variant& VarArrayItem(const Variant& v, int index) {
  if (!VarIsArray(v)) InvalidConversion();
  if (index < 0 || index > VarArrayHighBound(v)) throw EVariantError("Variant array index out of bounds");
  return v.Items()[static_cast<size_t>(index)];
}

namespace {

// FloatToStr always writes '.', which is swapped for the locale's separator: 2.5 shows as "2,5"
// where ',' is in force.
std::string NumberText(double d) {
  std::string s = FloatToStr(d);
  const char sep = platform::GetLocaleFacts().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

}  // namespace

std::string VarToStr(const Variant& v) {
  switch (v.VarType()) {
    case varString: return v.AsString();
    case varDouble: return NumberText(v.AsNumber());
    case varDate: return DateTimeToStr(v.AsNumber());
    case varInteger:
    case varInt64: return IntToStr(v.AsInteger());
    case varBoolean: return v.AsInteger() ? "True" : "False";
    case varEmpty:
    case varNull: break;
    case varArray: InvalidConversion();
  }
  return {};
}

// varEmpty falls to the default and gives its number, 0; booleans give -1 or 0.
double VarToReal(const Variant& v) {
  switch (v.VarType()) {
    case varString: return StrToFloat(v.AsString());
    case varNull:
    case varArray: InvalidConversion();
    default: return v.AsNumber();
  }
}

int64_t VarToInt(const Variant& v) {
  switch (v.VarType()) {
    case varString: return StrToInt(Trim(v.AsString()));
    case varInteger:
    case varInt64:
    case varBoolean: return v.AsInteger();
    case varNull:
    case varArray: InvalidConversion();
    default: {
      // nearbyint follows the current rounding mode, half to even by default: 2.5 gives 2 and 3.5
      // gives 4. The bounds keep the cast within int64; NaN fails both comparisons and raises too.
      const double d = std::nearbyint(v.AsNumber());
      if (!(d >= -9.2e18 && d <= 9.2e18)) InvalidConversion();
      return static_cast<int64_t>(d);
    }
  }
}

bool VarToBool(const Variant& v) {
  switch (v.VarType()) {
    case varString:
      if (SameText(Trim(v.AsString()), "True")) return true;
      if (SameText(Trim(v.AsString()), "False")) return false;
      // Text other than "True" or "False" is read as a number with the locale's separator: "0"
      // gives false, "2" true; unreadable text raises EVariantError, not EConvertError.
      try {
        return StrToFloat(v.AsString()) != 0;
      } catch (const EConvertError&) {
        InvalidConversion();
      }
    case varInteger:
    case varInt64:
    case varBoolean: return v.AsInteger() != 0;
    case varNull:
    case varArray: InvalidConversion();
    default: return v.AsNumber() != 0;
  }
}
