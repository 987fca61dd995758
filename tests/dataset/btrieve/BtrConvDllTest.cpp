// The extended field types through the conversion library (built beside this program).
#include "ConvTestSupport.h"
#include "dataset/btrieve/BtrConvDll.h"

namespace {

constexpr int32_t kDay = 739962;  // 2026-12-12
// (13·60+15)·60+30 = 47730 seconds, so 13:15:30.500 is 47,730,500 milliseconds.
constexpr int32_t kTime = ((13 * 60 + 15) * 60 + 30) * 1000 + 500;
constexpr int32_t kWholeSecondTime = ((13 * 60 + 15) * 60 + 30) * 1000;
constexpr int32_t kUnixDays = 20799;  // 2026-12-12 counted from 1970-01-01

// Binds the library and requires a Module handle above 32 and a non-null pointer for every entry.
TEST(ConversionLibrary, LoadsUnderItsFirstNameAndBindsEveryEntry) {
  ASSERT_TRUE(ConversionAvailable());
  const TConversionFunctions* f = ConversionFunctions();
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->Module, 32u);
  // Casts each function pointer to const void*, so entries of different signatures fit one array.
  const auto p = [](auto entry) { return reinterpret_cast<const void*>(entry); };
  const void* entries[] = {
      p(f->Get_LongYMD),     p(f->Set_LongDate),    p(f->Get_Binary),      p(f->Set_Binary),
      p(f->Get_MagicDate),   p(f->Set_MagicDate),   p(f->Get_Ctime),       p(f->Set_Ctime),
      p(f->Get_MagicNum100), p(f->Set_MagicNum100), p(f->Get_TasProTime),  p(f->Set_TasProTime),
      p(f->Get_TasProNum),   p(f->Set_TasProNum),   p(f->Get_MagicTime),   p(f->Set_MagicTime),
      p(f->Get_YMD),         p(f->Set_YMD),         p(f->Get_YYMMDD),      p(f->Set_YYMMDD),
      p(f->Get_YYYYMMDD),    p(f->Set_YYYYMMDD),    p(f->Get_TasProDate),  p(f->Set_TasProDate),
      p(f->Get_UDecimal),    p(f->Set_UDecimal),    p(f->Get_VBCurrency),  p(f->Set_VBCurrency),
      p(f->Get_BtrieveDate), p(f->Set_BtrieveDate), p(f->Get_BtrieveTime), p(f->Set_BtrieveTime)};
  // Streams the index, so a failure names the entry's position in the list.
  for (size_t i = 0; i < std::size(entries); ++i) EXPECT_NE(entries[i], nullptr) << i;
}

// Each case gives a type, length, decimals, Btrieve image, logical value and, optionally, false
// for read-only. Type 229 takes FF FF CF C7 as -12345 and scales it by two decimals to -123.45.
// Type 230 reads FF FF unsigned as 65535, while 231 reads it signed as -1 and scales it to -0.1.
// Types 235 and 239 store hundredths, and 254 stores ten-thousandths, even with decimals 0. Type
// 242 holds the year EA 07 (2026), then month 12 and day 12. Type 236 stores kTime as 4,773,050
// hundredths. The first ctime row adds 47730 seconds, which a read drops, so it cannot be written
// back.
INSTANTIATE_TEST_SUITE_P(
    EveryExtendedType, CodecTest,
    ::testing::Values(
        CodecCase{"long_ymd_228", 228, 4, 0, I32(20261212), I32(kDay)},
        CodecCase{"binary_229", 229, 4, 2, Hex("FF FF CF C7"), D(-123.45)},
        CodecCase{"binary_230", 230, 2, 0, Hex("FF FF"), D(65535)},
        CodecCase{"binary_231", 231, 2, 1, Hex("FF FF"), D(-0.1)},
        CodecCase{"magic_date_233", 233, 4, 0, I32(kDay - 693593), I32(kDay)},
        // C time read as a date drops the time of day; a date writes its midnight.
        CodecCase{"ctime_234", 234, 4, 0, I32(kUnixDays * 86400 + 47730), I32(kDay), false},
        CodecCase{"ctime_234_midnight", 234, 4, 0, I32(kUnixDays * 86400), I32(kDay)},
        CodecCase{"magic_num_235", 235, 4, 0, I32(12345), D(123.45)},
        CodecCase{"taspro_time_236", 236, 4, 0, Value(uint32_t{kTime / 10}), I32(kTime)},
        CodecCase{"taspro_num_237", 237, 8, 2, Text("  -12.50"), D(-12.5)},
        CodecCase{"magic_num_239", 239, 2, 0, I16(-250), D(-2.5)},
        CodecCase{"magic_time_240", 240, 4, 0, Value(uint32_t{kWholeSecondTime / 1000}),
                  I32(kWholeSecondTime)},
        CodecCase{"magic_date_241", 241, 4, 0, I32(kDay - 367), I32(kDay)},
        CodecCase{"ymd_242", 242, 4, 0, Hex("EA 07 0C 0C"), I32(kDay)},
        CodecCase{"yymmdd_243", 243, 6, 0, Text("261212"), I32(kDay)},
        CodecCase{"yyyymmdd_244", 244, 8, 0, Text("20261212"), I32(kDay)},
        CodecCase{"taspro_date_245", 245, 4, 0, I32(kDay - 693595), I32(kDay)},
        CodecCase{"taspro_num_246", 246, 6, 0, Text("   123"), D(123)},
        CodecCase{"udecimal_247", 247, 3, 2, Hex("01 23 45"), D(123.45)},
        CodecCase{"vb_currency_254", 254, 8, 0, I64(1234567), D(123.4567)}),
    CaseName);

// An all-zero date or time sets blank to -1 and leaves the destination as it was. An all-zero
// number sets blank to 0 and writes 0.0.
INSTANTIATE_TEST_SUITE_P(
    ExtendedTypes, BlankTest,
    ::testing::Values(BlankCase{"long_ymd_228", 228, 4, -1, BlankRead::Untouched},
                      BlankCase{"magic_date_233", 233, 4, -1, BlankRead::Untouched},
                      BlankCase{"ctime_234", 234, 4, -1, BlankRead::Untouched},
                      BlankCase{"taspro_time_236", 236, 4, -1, BlankRead::Untouched},
                      BlankCase{"magic_time_240", 240, 4, -1, BlankRead::Untouched},
                      BlankCase{"magic_date_241", 241, 4, -1, BlankRead::Untouched},
                      BlankCase{"ymd_242", 242, 4, -1, BlankRead::Untouched},
                      BlankCase{"yymmdd_243", 243, 6, -1, BlankRead::Untouched},
                      BlankCase{"yyyymmdd_244", 244, 8, -1, BlankRead::Untouched},
                      BlankCase{"taspro_date_245", 245, 4, -1, BlankRead::Untouched},
                      BlankCase{"magic_num_235", 235, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"taspro_num_237", 237, 8, 0, BlankRead::ZeroNumber},
                      BlankCase{"magic_num_239", 239, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"taspro_num_246", 246, 8, 0, BlankRead::ZeroNumber},
                      BlankCase{"udecimal_247", 247, 4, 0, BlankRead::ZeroNumber},
                      BlankCase{"vb_currency_254", 254, 8, 0, BlankRead::ZeroNumber},
                      // Binary numbers have no blank test: zero bytes are the number 0.
                      BlankCase{"binary_229", 229, 4, 0, BlankRead::ZeroNumber}),
    BlankCaseName);

// Type 234 is read as a date; a date written to it must come back as that date.
TEST_F(ConvTest, CTimeDateKeepsItsDateWhenWritten) {
  for (int32_t day : {719163 + 1, kDay, 719163 + 24000}) EXPECT_EQ(RoundTrip(234, 4, 0, day), day);
}

// Type 242 reads year-month-day records; what it writes must be read back the same.
TEST_F(ConvTest, YmdDateReadsBackWhatItWrote) {
  // Covers days 1 to 3652059, the full range that the date round trip in BtrConvTest uses, plus
  // 693594.
  for (int32_t day : {1, 693594, kDay, 3652059}) EXPECT_EQ(RoundTrip(242, 4, 0, day), day);
}

TEST_F(ConvTest, ExtendedDatesAndTimesRoundTrip) {
  for (uint16_t type : {228, 233, 241, 243, 244, 245}) {
    // Lengths follow the formats: six characters for 243 (its "261212" image), eight for 244, and
    // four bytes for the rest.
    const uint16_t length = type == 243 ? 6 : type == 244 ? 8 : 4;
    for (int32_t day : {719163, kDay, 730000})  // 1970-01-01 ... 1999
      EXPECT_EQ(RoundTrip(type, length, 0, day), day) << type;
  }
  // Midnight is the all-zero field, which reads as blank and leaves the value.
  for (int32_t msecs : {10, kTime, 86399990}) {
    // 236 stores hundredths, so each test time is a multiple of 10 ms. 86399990 is the last
    // hundredth before midnight.
    EXPECT_EQ(RoundTrip(236, 4, 0, msecs), msecs);
    // 240 keeps whole seconds, so the value is cut to a second first. kTime becomes 47,730,000,
    // and 10 ms becomes 0, the midnight case of the note above.
    EXPECT_EQ(RoundTrip(240, 4, 0, msecs / 1000 * 1000), msecs / 1000 * 1000);
  }
}

TEST_F(ConvTest, NoDateWritesTheBlankField) {
  // Day 0 must write eight zero bytes into the 244 field, the blank image, not the characters of
  // any date.
  const CodecCase c{"no_date", 244, 8, 0, Bytes(8, 0), I32(0)};
  EXPECT_EQ(WriteCase(c), c.btrieve);
}

// Each value is one the type cannot hold in the given length, such as eight characters into six, a
// negative number for 247, or 1e300 for currency.
TEST_F(ConvTest, ExtendedValuesThatDoNotFitTheirFieldAreErrors) {
  struct {
    const char* name;
    uint16_t type, length;
    int16_t decimals;
    Bytes value;
  } cases[] = {
      {"yyyymmdd_in_six", 244, 6, 0, I32(kDay)},  // eight characters into six
      {"long_ymd_in_two", 228, 2, 0, I32(kDay)},
      {"yymmdd_out_of_its_century", 243, 6, 0, I32(693594)},
      {"binary_too_large", 229, 1, 0, D(300)},
      {"udecimal_negative", 247, 3, 0, D(-1)},
      {"currency_too_large", 254, 8, 0, D(1e300)},
      {"field_longer_than_any_format", 228, 100, 0, I32(kDay)},
  };
  for (const auto& c : cases) {
    Bytes source = c.value;
    // Pads the source to eight zero bytes, so a codec that reads a full double or day number never
    // reads past the case's value.
    source.resize(8, 0);
    for (bool skip : {false, true}) {
      // Write false means a failure raises kConversionFailedStatus. Write true means the value is
      // skipped and StatusOf reports 0.
      BtrFieldFlags.Write = skip;
      // Fills the field with 0xEE, so the check after the call shows that both paths zero exactly
      // the field's length.
      Guarded out(c.length, 0xEE);
      EXPECT_EQ(StatusOf([&] {
                  WriteBtrieveValue(c.type, c.length, c.decimals, out.data(), source.data());
                }),
                skip ? 0 : kConversionFailedStatus)
          << c.name;
      EXPECT_EQ(out.Inner(), Bytes(c.length, 0)) << c.name;
      EXPECT_TRUE(out.GuardsIntact()) << c.name;
    }
  }
}

TEST_F(ConvTest, ExtendedValuesThatCannotBeReadAreErrors) {
  struct {
    const char* name;
    uint16_t type, length;
    Bytes field;
  } cases[] = {
      {"short_long_ymd", 228, 2, Hex("E4 34")},
      {"month_13", 244, 8, Text("20261312")},
      {"letters", 243, 6, Text("26x212")},
      {"time_past_midnight", 236, 4, Value(uint32_t{8640000})},
      {"udecimal_bad_digit", 247, 2, Hex("1A 00")},
  };
  for (const auto& c : cases) {
    // With Read false, each case must fail. The value is filled with 0xEE beforehand, so the
    // clearing in the second pass is visible.
    BtrFieldFlags.Read = false;
    Bytes value(8, 0xEE);
    int16_t blank = 0;
    EXPECT_EQ(StatusOf([&] {
                ReadBtrieveValue(c.type, c.length, 0, blank, value.data(), c.field.data(),
                                 c.length);
              }),
              kConversionFailedStatus)
        << c.name;
    // With Read true, the same read returns normally and clears the logical value instead of
    // raising.
    BtrFieldFlags.Read = true;
    ReadBtrieveValue(c.type, c.length, 0, blank, value.data(), c.field.data(), c.length);
    // The logical value is cleared: a day number or milliseconds, or a double.
    const size_t cleared = c.type == 247 ? 8 : 4;
    EXPECT_EQ(Bytes(value.begin(), value.begin() + static_cast<long>(cleared)),
              Bytes(cleared, 0))
        << c.name;
  }
}

}  // namespace
