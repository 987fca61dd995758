// Time stamps and StrToFloat of the class library.
#include <gtest/gtest.h>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "platform/Locale.h"

namespace {

TEST(TimeStamp, DateTimeToTimeStampAndBack) {
  struct {
    TDateTime value;
    int32_t date, time;
    bool exact;  // the stamp converts back to the same value
  } cases[] = {
      {0.0, 693594, 0, true},
      {1.5, 693595, 43200000, true},
      {-1.25, 693593, 21600000, true},  // before 1899-12-30 the time counts away from zero
      {2.0 - 1e-10, 693596, 0, false},  // 23:59:59.99999 rounds into the next day
      {EncodeDate(1, 1, 1), 1, 0, true},
  };
  for (const auto& c : cases) {
    // Date is the whole day plus 693594, and Time is the milliseconds into that day: 1.5 gives
    // 693595 and 43200000, half of 86400000.
    const TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
    // The inexact case converts back to 2.0, the next day, so only exact stamps are compared.
    if (c.exact) {
      EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), c.value);
    }
  }
}

TEST(TimeStamp, MillisecondsRoundTrip) {
  const TTimeStamp ts{43200000, 693595};
  const double ms = TimeStampToMSecs(ts);
  // Milliseconds are Date times 86400000 plus Time.
  EXPECT_EQ(ms, 693595.0 * 86400000 + 43200000);
  // An extra 0.4 ms does not move the stamp off the same day and millisecond.
  const TTimeStamp back = MSecsToTimeStamp(ms + 0.4);
  EXPECT_EQ(back.Date, ts.Date);
  EXPECT_EQ(back.Time, ts.Time);
}

TEST(TimeStamp, InvalidValuesRaise) {
  EXPECT_THROW(DateTimeToTimeStamp(1e12), EConvertError);
  // A Time of 86400000 is a whole day and is refused, as is a negative one.
  EXPECT_THROW(TimeStampToDateTime({86400000, 1}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime({-1, 1}), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);  // no day before 0001-01-01
  EXPECT_THROW(MSecsToTimeStamp(1e300), EConvertError);
}

TEST(StrToFloat, ReadsTheGivenSeparator) {
  EXPECT_EQ(StrToFloat(" -2.5e3 ", '.'), -2500.0);
  EXPECT_EQ(StrToFloat("1,25", ','), 1.25);
  EXPECT_EQ(StrToFloat("+7", '.'), 7.0);
  try {
    StrToFloat("1.25", ',');
    FAIL() << "no failure";
  } catch (const EConvertError& e) {
    // The message quotes the input as given.
    EXPECT_EQ(e.Message(), "'1.25' is not a valid floating point value");
  }
  EXPECT_THROW(StrToFloat("", '.'), EConvertError);
  EXPECT_THROW(StrToFloat("1e999", '.'), EConvertError);
}

TEST(StrToFloat, ReadsTheLocalesSeparatorByDefault) {
  platform::LocaleFacts facts;
  facts.decimalSeparator = ',';
  platform::SetLocaleFacts(facts);
  EXPECT_EQ(StrToFloat("3,5"), 3.5);
  // The locale is reset so the comma separator does not reach later tests.
  platform::ResetLocaleFacts();
}

}  // namespace
