#include "recfiles/FileDate.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

namespace filedate {
namespace {

int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

std::string TwoDigitText(int n) {
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Ymd CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

constexpr int64_t kUnixEpoch = 25569;  // 1970-01-01 as a TDateTime

}  // namespace

bool ValidDate(const Ymd& date) {
  return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
         date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

std::optional<Ymd> Parse(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const Ymd date{kFirstYear + TwoDigits(text.substr(0, 2)), TwoDigits(text.substr(2, 2)),
                 TwoDigits(text.substr(4, 2))};
  if (!ValidDate(date)) return std::nullopt;
  return date;
}

std::optional<std::string> Make(const Ymd& date) {
  if (date.year < kFirstYear || date.year > kLastYear || !ValidDate(date)) return std::nullopt;
  return TwoDigitText(date.year - kFirstYear) + TwoDigitText(date.month) + TwoDigitText(date.day);
}

char DateOrderOf(std::string_view shortDateFormat) {
  const char first = shortDateFormat.empty()
                         ? 'D'
                         : static_cast<char>(std::toupper(static_cast<unsigned char>(shortDateFormat[0])));
  return first == 'M' || first == 'Y' ? first : 'D';
}

std::string Ordered(char order, std::string_view dd, std::string_view mm, std::string_view year,
                    char sep) {
  std::string out;
  const auto join = [&](std::string_view a, std::string_view b, std::string_view c) {
    out.append(a).push_back(sep);
    out.append(b).push_back(sep);
    out.append(c);
  };
  if (order == 'M')
    join(mm, dd, year);
  else if (order == 'Y')
    join(year, mm, dd);
  else
    join(dd, mm, year);
  return out;
}

TDateTime ToDateTime(const Ymd& date) {
  return static_cast<TDateTime>(DaysFromCivil(date.year, date.month, date.day) + kUnixEpoch);
}

std::optional<Ymd> FromDateTime(TDateTime value) {
  // 1 January of year 1 and 31 December 9999.
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) return std::nullopt;
  return CivilFromDays(static_cast<int64_t>(std::trunc(value)) - kUnixEpoch);
}

TDateTime Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const Ymd today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return ToDateTime(today) +
         (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

}  // namespace filedate
