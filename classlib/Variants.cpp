#include "classlib/Variants.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", d);
  std::string s(text);
  const char sep = platform::GetLocaleFacts().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

// Civil date from a day count relative to 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string DateText(TDateTime t) {
  const double days = std::floor(t);
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(days) - 25569, y, m, d);  // 25569 = 1970-01-01
  char text[64];
  const long secs = std::lround((t - days) * 86400.0);
  if (secs == 0)
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  else
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02ld:%02ld:%02ld",
                  static_cast<long long>(y), m, d, secs / 3600, secs / 60 % 60, secs % 60);
  return text;
}

}  // namespace

std::string VarToStr(const Variant& v) {
  switch (v.VarType()) {
    case varString: return v.AsString();
    case varDouble: return NumberText(v.AsNumber());
    case varDate: return DateText(v.AsNumber());
    case varEmpty: break;
  }
  return {};
}

double VarToReal(const Variant& v) {
  if (v.VarType() != varString) return v.AsNumber();
  std::string text = Trim(v.AsString());
  const char sep = platform::GetLocaleFacts().decimalSeparator;
  for (char& c : text)
    if (c == sep) c = '.';
  double d = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, d);
  if (text.empty() || error != std::errc() || end != last || !std::isfinite(d))
    throw EConvertError("'" + v.AsString() + "' is not a valid floating point value");
  return d;
}
