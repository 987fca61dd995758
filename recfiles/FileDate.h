// The product's six-character file date, YYMMDD with YY = year - 1980 (1980 to 2079), as
// both the date fields and the report date read and write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "classlib/Variants.h"

namespace filedate {

struct Ymd {
  int year;
  int month;
  int day;
};

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2079;

// Six digits (no sign, no blanks) naming a real calendar day; anything else is no date.
std::optional<Ymd> Parse(std::string_view text);
// The year of a file date, 1980 + YY, when its first two characters are digits; the month
// and day are not looked at (displays show them as stored, whatever they hold).
std::optional<int> YearOf(std::string_view text);
// The six characters of a date; nullopt outside 1980-2079 or for no real calendar day.
std::optional<std::string> Make(const Ymd& date);

// 'D', 'M' or 'Y' from the first letter of a short date format; 'D' for any other.
char DateOrderOf(std::string_view shortDateFormat);
// Day, month and year in that order, joined by sep.
std::string Ordered(char order, std::string_view dd, std::string_view mm, std::string_view year,
                    char sep);

// Calendar arithmetic on TDateTime (days since 30 December 1899).
bool ValidDate(const Ymd& date);
TDateTime ToDateTime(const Ymd& date);
// nullopt for values that are no day of the years 1 to 9999.
std::optional<Ymd> FromDateTime(TDateTime value);
TDateTime Now();

}  // namespace filedate
