#include "classlib/Variants.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "platform/Locale.h"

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

namespace {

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
    case varEmpty: break;
  }
  return {};
}

double VarToReal(const Variant& v) {
  if (v.VarType() != varString) return v.AsNumber();
  return StrToFloat(v.AsString());
}
