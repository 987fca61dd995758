/*
 * Converts between calendar dates, times of day, TDateTime day counts and millisecond time stamps,
 * and renders TDateTime values through format strings. Dates pass through a proleptic Gregorian
 * day count from 1970-01-01, shifted by kUnixEpochDay. Values outside InRange decode to zeros,
 * while the time-stamp routines raise EConvertError. FormatDateTime decodes the value once into a
 * Formatter, whose Append walks the format's letter runs and re-enters itself for named formats
 * such as c, t and ddddd, bounded by kMaxNesting.
 */
#include "classlib/DateUtils.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "platform/Locale.h"

namespace {

constexpr int64_t kMsecsPerDay = 86400000;
// Day number of 1970-01-01, the epoch of the civil-calendar arithmetic below.
constexpr int64_t kUnixEpochDay = 25569;
// Named formats may name each other ("c" holds ShortDateFormat); a format that names itself
// must not recurse for ever.
constexpr int kMaxNesting = 3;

constexpr std::array<const char*, 12> kShortMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kShortDayNames = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The bounds lie one day outside each limit, so the fraction of the first and last day passes,
// e.g. MaxDateTimeDay + 0.5; NaN and infinities fail.
bool InRange(TDateTime value) {
  return std::isfinite(value) && value > MinDateTimeDay - 1.0 && value < MaxDateTimeDay + 1.0;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Proleptic Gregorian calendar <-> days since 1970-01-01 (era-based, exact for all years).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day at the end of the year; whole 400-year eras of
  // 146097 days are then added. Example: 1970-01-01 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: splits the count into eras, a year of the era and a March-based day of
// the year, then moves January and February into the following calendar year.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Counts the same letter without regard to case, so "Mmm" at 0 is one run of 3.
size_t RunLength(std::string_view format, size_t pos) {
  const char u = Upper(format[pos]);
  size_t end = pos + 1;
  while (end < format.size() && Upper(format[end]) == u) ++end;
  return end - pos;
}

// Expects pos <= text.size(); callers pass positions inside the format.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Upper(text[pos + i]) != Upper(word[i])) return false;
  return true;
}

// Any designator outside quoted literals switches the hours to the 12-hour clock.
bool UsesTwelveHourClock(std::string_view format) {
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\'' || c == '"') {
      const size_t close = format.find(c, i + 1);
      // Append also reads an unclosed quote as literal to the end, so no designator can follow it.
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (AmPmDesignatorLength(format, i) != 0) {
      return true;
    }
  }
  return false;
}

struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dayOfWeek = 0;
  bool hasTime = false;
};

// Holds the decoded parts of one value; Append recurses for named formats, each level adding one
// to depth.
class Formatter {
 public:
  explicit Formatter(TDateTime value) {
    DecodeDate(value, p_.year, p_.month, p_.day);
    DecodeTime(value, p_.hour, p_.minute, p_.second, p_.msec);
    p_.dayOfWeek = DayOfWeek(value);
    // Only a value whose time is not midnight shows a time under "c".
    p_.hasTime = p_.hour || p_.minute || p_.second || p_.msec;
  }

  void Append(std::string_view format, int depth, std::string& out) const {
    // Depths 0, 1 and 2 render; a format reached a third level down, such as one naming itself,
    // adds nothing.
    if (depth >= kMaxNesting) return;
    // Decided over the whole format, so "h:mm AMPM" shows 13:05 as "1:05 PM" although the
    // designator follows the hours.
    const bool twelveHour = UsesTwelveHourClock(format);
    bool afterHour = false;  // an "m" right after an hour token means minutes
    size_t i = 0;
    while (i < format.size()) {
      const char c = format[i];
      const char u = Upper(c);
      if (c == '\'' || c == '"') {
        size_t close = format.find(c, i + 1);
        // An unclosed quote takes the rest of the format as literal text.
        if (close == std::string_view::npos) close = format.size();
        out.append(format.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c == '/') {
        out += DateSeparator();
        ++i;
      } else if (c == ':') {
        out += TimeSeparator();
        ++i;
      } else if (const size_t len = u == 'A' ? AmPmDesignatorLength(format, i) : 0; len != 0) {
        AppendAmPm(format.substr(i, len), out);
        i += len;
        afterHour = false;
      } else if (std::string_view("CDMYHNSZT").find(u) != std::string_view::npos) {
        const size_t run = RunLength(format, i);
        AppendToken(u, run, twelveHour, afterHour, depth, out);
        // Only token runs change afterHour; separators and literal text keep it, so in "h:mm" the
        // mm after the colon still means minutes.
        afterHour = u == 'H';
        i += run;
      } else {
        out += c;
        ++i;
      }
    }
  }

 private:
  static void Number(int value, size_t digits, std::string& out) {
    char buf[16];
    // Zero-pads to at least digits characters and never cuts: 7 with 2 gives "07", 123 with 1
    // gives "123".
    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(digits), value);
    out += buf;
  }

  void AppendAmPm(std::string_view token, std::string& out) const {
    const bool am = p_.hour < 12;
    if (token.size() == 4) {
      out += am ? TimeAMString() : TimePMString();
    } else if (token.size() == 3) {  // a/p
      // The letters keep the case written in the format: token[0] before noon, token[2] from noon
      // on.
      out += am ? token[0] : token[2];
    } else {  // am/pm keeps the case it is written in
      out.append(am ? token.substr(0, 2) : token.substr(3, 2));
    }
  }

  void AppendToken(char u, size_t run, bool twelveHour, bool afterHour, int depth,
                   std::string& out) const {
    switch (u) {
      case 'C':
        Append(ShortDateFormat(), depth + 1, out);
        if (p_.hasTime) {
          out += ' ';
          Append(LongTimeFormat(), depth + 1, out);
        }
        break;
      case 'D': AppendDay(run, depth, out); break;
      case 'M':
        if (afterHour)
          Number(p_.minute, run >= 2 ? 2 : 1, out);
        else
          AppendMonth(run, out);
        break;
      // One or two y give the last two digits padded to two, e.g. 2005 as "05"; three or more give
      // at least four digits.
      case 'Y': Number(run <= 2 ? p_.year % 100 : p_.year, run <= 2 ? 2 : 4, out); break;
      case 'H': {
        // On the 12-hour clock, hours 0 and 12 both show as 12 and 13 shows as 1.
        const int hour = twelveHour ? (p_.hour % 12 == 0 ? 12 : p_.hour % 12) : p_.hour;
        Number(hour, run >= 2 ? 2 : 1, out);
        break;
      }
      case 'N': Number(p_.minute, run >= 2 ? 2 : 1, out); break;
      case 'S': Number(p_.second, run >= 2 ? 2 : 1, out); break;
      // A single z gives the milliseconds unpadded; zzz pads them to three digits.
      case 'Z': Number(p_.msec, run >= 3 ? 3 : 1, out); break;
      case 'T': Append(run == 1 ? ShortTimeFormat() : LongTimeFormat(), depth + 1, out); break;
      default: break;
    }
  }

  void AppendDay(size_t run, int depth, std::string& out) const {
    if (run <= 2) {
      Number(p_.day, run, out);
    } else if (run <= 4) {
      // dayOfWeek is 0 only for a value outside the range, which then shows no day name.
      if (p_.dayOfWeek == 0) return;
      const auto& names = run == 3 ? kShortDayNames : kLongDayNames;
      out += names[static_cast<size_t>(p_.dayOfWeek - 1)];
    } else {
      // Five d give the short date format; six or more give the long one.
      Append(run == 5 ? ShortDateFormat() : LongDateFormat(), depth + 1, out);
    }
  }

  void AppendMonth(size_t run, std::string& out) const {
    if (run <= 2) {
      Number(p_.month, run, out);
    } else if (p_.month != 0) {
      const auto& names = run == 3 ? kShortMonthNames : kLongMonthNames;
      out += names[static_cast<size_t>(p_.month - 1)];
    }
  }

  Parts p_;
};

}  // namespace

std::string ShortDateFormat() { return platform::GetLocaleFacts().shortDateFormat; }
std::string LongDateFormat() { return "dddd, MMMM d, yyyy"; }
std::string ShortTimeFormat() { return "h:mm AMPM"; }
std::string LongTimeFormat() { return "h:mm:ss AMPM"; }
char DateSeparator() { return platform::GetLocaleFacts().dateSeparator; }
char TimeSeparator() { return ':'; }
std::string TimeAMString() { return "AM"; }
std::string TimePMString() { return "PM"; }

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  // Example: 1970-01-01 gives 0 + 25569 = 25569.
  result = static_cast<TDateTime>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result = 0;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999)
    throw EConvertError("Invalid argument to time encode");
  // Example: 12:00:00.000 is 43200000 ms, so the result is 0.5 day.
  const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
  return static_cast<TDateTime>(ms) / kMsecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  year = month = day = 0;
  if (!InRange(value)) return;
  // DatePart truncates toward zero, so -1.25 decodes from day -1, 1899-12-29.
  CivilFromDays(static_cast<int64_t>(DatePart(value)) - kUnixEpochDay, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  hour = minute = second = msec = 0;
  if (!InRange(value)) return;
  // Rounded to the millisecond; a value a hair below midnight stays on its own day.
  int64_t ms = std::llround(TimePart(value) * kMsecsPerDay);
  // Example: 0.99999999999 rounds to 86400000 ms and is held at 23:59:59.999 instead of making a
  // 24th hour.
  if (ms >= kMsecsPerDay) ms = kMsecsPerDay - 1;
  msec = static_cast<int>(ms % 1000);
  second = static_cast<int>(ms / 1000 % 60);
  minute = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}

int DayOfWeek(TDateTime value) {
  if (!InRange(value)) return 0;
  // Day 1, 1899-12-31, was a Sunday.
  const int64_t day = static_cast<int64_t>(DatePart(value));
  // Example: day 1 gives 0 + 1 = 1, Sunday; day 0 gives ((-1 % 7) + 7) % 7 + 1 = 7, Saturday.
  // Adding 7 keeps the remainder non-negative before day 1.
  return static_cast<int>(((day - 1) % 7 + 7) % 7) + 1;
}

TDateTime DatePart(TDateTime value) { return std::trunc(value); }

// fabs keeps the time positive for negative values: -1.25 has time 0.25.
TDateTime TimePart(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  // Subtracting for negative dates undoes DatePart and TimePart: date -1 with time 0.25 gives back
  // -1.25.
  return date < 0 ? date - time : date + time;
}

namespace {

[[noreturn]] void InvalidTimeStamp(double value) {
  throw EConvertError("'" + FloatToStr(value) + "' is not a valid timestamp");
}

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  if (!InRange(value)) InvalidTimeStamp(value);
  // Whole milliseconds first, so that 23:59:59.9996 carries into the next day, not into a
  // time of MSecsPerDay.
  int64_t whole = static_cast<int64_t>(std::trunc(value));
  // For 23:59:59.9996 the rounded fraction is 86400000 ms, which the next lines turn into 0 ms of
  // the following day. For negative values that day lies further from zero.
  int64_t msecs = std::llround(std::fabs(value - static_cast<double>(whole)) * kMsecsPerDay);
  if (msecs >= kMsecsPerDay) {
    msecs -= kMsecsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  // Example: -1.25 becomes Time 21600000 and Date -1 + 693594 = 693593.
  return {static_cast<int32_t>(msecs), static_cast<int32_t>(whole + DateDelta)};
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay) InvalidTimeStamp(stamp.Time);
  // Joined through ComposeDateTime, so a day before 1899-12-30 counts its time away from zero:
  // Date 693593, Time 21600000 gives -1.25.
  return ComposeDateTime(static_cast<double>(stamp.Date) - DateDelta,
                         static_cast<double>(stamp.Time) / kMsecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // Example: Date 693594 and Time 43200000 give 693594 x 86400000 + 43200000, noon of 1899-12-30.
  return static_cast<double>(stamp.Date) * kMsecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs)) InvalidTimeStamp(msecs);
  const double rounded = std::round(msecs);
  // floor keeps the time within 0 to MSecsPerDay - 1 after rounding; a day below 1 or past
  // 9999-12-31 raises.
  const double days = std::floor(rounded / kMsecsPerDay);
  if (days < 1 || days > MaxDateTimeDay + DateDelta) InvalidTimeStamp(msecs);
  const auto time = static_cast<int32_t>(rounded - days * kMsecsPerDay);
  return {time, static_cast<int32_t>(days)};
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  std::string out;
  Formatter(value).Append(format, 0, out);
  return out;
}

size_t AmPmDesignatorLength(std::string_view format, size_t pos) {
  // Compared without regard to case; the matched word's length (5, 4 or 3) tells AppendAmPm which
  // kind of designator it is.
  for (std::string_view word : {"am/pm", "ampm", "a/p"})
    if (StartsWithNoCase(format, pos, word)) return word.size();
  return 0;
}

// ddddd renders ShortDateFormat, tt LongTimeFormat, and c the short date plus the long time when
// the value has one.
std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
