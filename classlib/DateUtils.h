// The class library's date-time value and its date and time routines: TDateTime counts days
// since 1899-12-30, the fraction being the time of day. Formats use the class library's
// letters (d, m, y, h, n, s, z, am/pm, a/p, ampm, c, t, tt, ddddd, dddddd, "/" and ":"),
// letters without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/SysUtils.h"

using TDateTime = double;

// The control raises it when a value lies outside its limits.
class EDateTimeError : public Exception {
 public:
  using Exception::Exception;
};

// The class library's texts for those limits; the argument is the limit as DateToStr shows it.
inline constexpr const char* SDateTimeMax = "Date exceeds maximum of %s";
inline constexpr const char* SDateTimeMin = "Date is less than minimum of %s";

// Day numbers of 0001-01-01 and 9999-12-31, the range the routines below handle.
inline constexpr int32_t MinDateTimeDay = -693593;
inline constexpr int32_t MaxDateTimeDay = 2958465;

// The formats and separators in force. The short date format and the date separator come from
// the locale stand-in (platform/Locale.h), so tests steer them through SetLocaleFacts; the
// others are the class library's English defaults.
std::string ShortDateFormat();
std::string LongDateFormat();
std::string ShortTimeFormat();
std::string LongTimeFormat();
char DateSeparator();
char TimeSeparator();
std::string TimeAMString();
std::string TimePMString();

// Raises EConvertError "Invalid argument to date encode" for a date that does not exist.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Raises EConvertError "Invalid argument to time encode" for an hour above 23 and the like.
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A value outside the supported range (or not a number) decodes to all zeros.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday ... 7 = Saturday; 0 for a value outside the supported range.
int DayOfWeek(TDateTime value);

// The whole-day part (toward zero) and the time of day (always 0 <= time < 1) of a value.
TDateTime DatePart(TDateTime value);
TDateTime TimePart(TDateTime value);
// A date and a time of day joined; before 1899-12-30 the time counts away from zero.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The class library's time stamp: Date counts days with 0001-01-01 as day 1, Time the
// milliseconds since midnight. Its milliseconds value (Date x MSecsPerDay + Time) is how the
// dataset library carries date-times.
struct TTimeStamp {
  int32_t Time;
  int32_t Date;
};
inline constexpr int32_t MSecsPerDay = 86400000;
// The time-stamp day number of 1899-12-30, the day TDateTime 0 stands for.
inline constexpr int32_t DateDelta = 693594;

// A value outside the supported range raises EConvertError "'<value>' is not a valid
// timestamp"; so does a stamp with a negative Time or one of a day or more.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
double TimeStampToMSecs(const TTimeStamp& stamp);
// Milliseconds, rounded to whole ones; a value that gives no day in the supported range raises
// EConvertError.
TTimeStamp MSecsToTimeStamp(double msecs);

std::string FormatDateTime(std::string_view format, TDateTime value);
// Length of the AM/PM designator ("am/pm", "ampm" or "a/p", any case) that stands at pos in a
// format, or 0.
size_t AmPmDesignatorLength(std::string_view format, size_t pos);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);

