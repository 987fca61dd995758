/*
 * Converts between the six-digit YYMMDD file date, Ymd triples and TDateTime values, and arranges
 * date parts for display. Parse and Make are inverses over 1980 to 2079: Parse reads YY as an
 * offset from kFirstYear and checks the day through ValidDate, and Make writes the offset back as
 * two digits. YearOf reads only the year pair, while DateOrderOf and Ordered arrange separately
 * supplied day, month and year texts by a short date format's first letter.
 */
#include "recfiles/FileDate.h"

#include <cctype>
#include <ctime>

#include "classlib/DateUtils.h"

namespace filedate {
namespace {

// Callers pass at least two characters already checked to be digits; "07" gives 7.
int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

std::string TwoDigitText(int n) {
  // n must be 0 to 99; 5 gives "05". Make keeps every argument in that range.
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

bool ValidDate(const Ymd& date) {
  TDateTime unused;
  return TryEncodeDate(date.year, date.month, date.day, unused);
}

std::optional<Ymd> Parse(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // "040229" gives 1984-02-29, a leap day that passes; "030229" gives 1983-02-29, which ValidDate
  // rejects below.
  const Ymd date{kFirstYear + TwoDigits(text.substr(0, 2)), TwoDigits(text.substr(2, 2)),
                 TwoDigits(text.substr(4, 2))};
  if (!ValidDate(date)) return std::nullopt;
  return date;
}

std::optional<int> YearOf(std::string_view text) {
  if (text.size() < 2 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1])))
    return std::nullopt;
  return kFirstYear + TwoDigits(text.substr(0, 2));
}

std::optional<std::string> Make(const Ymd& date) {
  // The range test comes first: {2080,1,1} is a real day but has no two-digit offset. {2005,3,9}
  // gives "250309".
  if (date.year < kFirstYear || date.year > kLastYear || !ValidDate(date)) return std::nullopt;
  return TwoDigitText(date.year - kFirstYear) + TwoDigitText(date.month) + TwoDigitText(date.day);
}

char DateOrderOf(std::string_view shortDateFormat) {
  // An empty format counts as day first.
  const char first = shortDateFormat.empty()
                         ? 'D'
                         : static_cast<char>(std::toupper(static_cast<unsigned char>(shortDateFormat[0])));
  // Case is folded, so "yyyy-mm-dd" gives 'Y' and "dd/MM/yy" gives 'D'.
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
  // Any order other than 'M' or 'Y' is treated as day-month-year.
  if (order == 'M')
    join(mm, dd, year);
  else if (order == 'Y')
    join(year, mm, dd);
  else
    join(dd, mm, year);
  return out;
}

TDateTime ToDateTime(const Ymd& date) { return EncodeDate(date.year, date.month, date.day); }

std::optional<Ymd> FromDateTime(TDateTime value) {
  Ymd date{0, 0, 0};
  DecodeDate(value, date.year, date.month, date.day);
  if (date.year == 0) return std::nullopt;  // not a number, or outside the years 1 to 9999
  return date;
}

TDateTime Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  const Ymd today{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  // The time of day is added as a fraction of a day: 12:00:00 adds 43200/86400 = 0.5.
  return ToDateTime(today) +
         (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

}  // namespace filedate
