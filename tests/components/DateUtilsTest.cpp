/*
 * Checks the date helpers, where a value is a day count with the time of day as its fraction:
 * encoding and its limits, decoding across the whole range, out-of-range input, rounding of the
 * time, and formatting. The fixture installs a short date format of M/d/yyyy with a slash
 * separator before each test and resets the locale afterwards, so expected texts stay fixed;
 * UseLocale lets a test swap the format midway.
 */
#include "classlib/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Locale.h"

namespace {

class DateUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseLocale("M/d/yyyy", '/'); }
  void TearDown() override { platform::ResetLocaleFacts(); }
  static void UseLocale(const std::string& shortDateFormat, char separator) {
    platform::LocaleFacts facts;
    facts.shortDateFormat = shortDateFormat;
    facts.dateSeparator = separator;
    platform::SetLocaleFacts(facts);
  }
};

TEST_F(DateUtilsTest, EncodeDateCountsDaysFrom30December1899) {
  struct Case { int y, m, d; double serial; };
  // Day 61 follows because 1900 has no leap day: 2 on the first of January, plus 31 and 28 days.
  for (const Case& c : {Case{1899, 12, 30, 0}, Case{1899, 12, 29, -1}, Case{1900, 1, 1, 2},
                        Case{1900, 3, 1, 61}, Case{2000, 2, 29, 36585}, Case{2026, 12, 12, 46368},
                        Case{1, 1, 1, MinDateTimeDay}, Case{9999, 12, 31, MaxDateTimeDay}}) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(DateUtilsTest, EncodeDateRefusesDaysThatDoNotExist) {
  struct Case { int y, m, d; };
  // 1900 gets no 29 February because a century year is a leap year only when divisible by 400.
  for (const Case& c : {Case{1900, 2, 29}, Case{2023, 2, 29}, Case{2026, 13, 1}, Case{2026, 4, 31},
                        Case{2026, 1, 0}, Case{0, 1, 1}, Case{10000, 1, 1}}) {
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
}

TEST_F(DateUtilsTest, DecodeDateRoundTripsTheWholeRange) {
  // Stepping by 97 samples the range; the 0.75 fraction must not change the decoded day.
  for (int day = MinDateTimeDay; day <= MaxDateTimeDay; day += 97) {
    int y = 0, m = 0, d = 0;
    DecodeDate(ComposeDateTime(day, 0.75), y, m, d);
    ASSERT_EQ(EncodeDate(y, m, d), day) << day;
  }
}

TEST_F(DateUtilsTest, ValuesOutsideTheRangeDecodeToZeros) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   1e300, -1e300, MaxDateTimeDay + 1.0, MinDateTimeDay - 1.0}) {
    // Every output starts at 1, so a sum of 0 shows each one was set to 0.
    int y = 1, m = 1, d = 1, h = 1, n = 1, s = 1, z = 1;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, z);
    EXPECT_EQ(y + m + d + h + n + s + z, 0) << v;
    EXPECT_EQ(DayOfWeek(v), 0) << v;
  }
}

TEST_F(DateUtilsTest, TimeOfDayRoundsToTheMillisecondAndStaysOnItsDay) {
  int h, n, s, z;
  DecodeTime(EncodeTime(13, 5, 9, 45), h, n, s, z);
  EXPECT_EQ((std::array{h, n, s, z}), (std::array{13, 5, 9, 45}));
  // This value is less than 0.001 ms before midnight; rounding would give the next day, so the
  // time is held at 23:59:59.999.
  DecodeTime(0.99999999999, h, n, s, z);
  EXPECT_EQ((std::array{h, n, s, z}), (std::array{23, 59, 59, 999}));
  // Before day 0 the fraction still counts forward from midnight.
  DecodeTime(-1.25, h, n, s, z);
  // -1.25 is day -1 plus 0.25, so the time reads 6 hours even though the value lies 1.25 days
  // before day 0.
  EXPECT_EQ(h, 6);
  int y, m, d;
  DecodeDate(-1.25, y, m, d);
  EXPECT_EQ((std::array{y, m, d}), (std::array{1899, 12, 29}));
  // For a negative day the fraction is added away from zero: day -1 with 0.25 gives -1.25.
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(DatePart(-1.25), TimePart(-1.25)), -1.25);
}

TEST_F(DateUtilsTest, FormatDateTimeTokens) {
  const TDateTime v = EncodeDate(2026, 12, 12) + EncodeTime(13, 5, 9, 45);
  const TDateTime morning = EncodeDate(2026, 3, 1) + EncodeTime(0, 7, 0, 0);
  struct Case { const char* format; TDateTime value; const char* text; };
  for (const Case& c : {
           // In these cases mm after an hour means minutes and elsewhere the month; am/pm, a/p and
           // ampm choose a 12-hour clock; quoted text is copied as is; and c leaves out a zero
           // time.
           Case{"yyyy-mm-dd", v, "2026-12-12"},
           Case{"d/m/yy", morning, "1/3/26"},
           Case{"dddd, mmmm d", v, "Saturday, December 12"},
           Case{"ddd mmm", morning, "Sun Mar"},
           Case{"hh:mm", v, "13:05"},
           Case{"h:nn am/pm", v, "1:05 pm"},
           Case{"hh:mm AM/PM", morning, "12:07 AM"},
           Case{"h:mm a/p", v, "1:05 p"},
           Case{"h:mm ampm", morning, "12:07 AM"},
           Case{"hh:nn:ss.zzz", v, "13:05:09.045"},
           Case{"'Date' \"at\" yyyy", v, "Date at 2026"},
           Case{"c", EncodeDate(2026, 12, 12), "12/12/2026"},
           Case{"c", v, "12/12/2026 1:05:09 PM"},
           Case{"ddddd", v, "12/12/2026"},
           Case{"dddddd", v, "Saturday, December 12, 2026"},
           Case{"t", v, "1:05 PM"},
           Case{"tt", v, "1:05:09 PM"},
       }) {
    EXPECT_EQ(FormatDateTime(c.format, c.value), c.text) << c.format;
  }
}

TEST_F(DateUtilsTest, DatesFollowTheLocale) {
  UseLocale("dd.MM.yyyy", '.');
  const TDateTime v = EncodeDate(2026, 3, 1);
  EXPECT_EQ(DateToStr(v), "01.03.2026");
  // A slash in a format writes the locale's date separator, here a dot.
  EXPECT_EQ(FormatDateTime("d/m", v), "1.3");
}

TEST_F(DateUtilsTest, AShortDateFormatNamingItselfEnds) {
  UseLocale("ddddd", '/');
  // A short date format that is itself ddddd yields an empty text instead of expanding again.
  EXPECT_EQ(DateToStr(EncodeDate(2026, 3, 1)), "");
}

}  // namespace
