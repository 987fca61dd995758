/*
 * Checks the field codecs of a record layout: packed decimals written from doubles and read back
 * as doubles, scaled 64-bit integers and variants; text fields; and six-character dates shown
 * through the locale's short date format. Each test builds fields with the Add*Field helpers,
 * writes through a setter, and compares either the raw Value bytes or what a getter returns.
 * Failures surface as EAbort or EConvertError. AbortMessage turns an EAbort into its message so a
 * test can compare it. Date tests install their locale before building the field, because the
 * field takes its order and year width when it is created.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "platform/Locale.h"
#include "recfiles/FileDate.h"
#include "recfiles/MVFileStructure.h"

namespace {

// Builds the string byte by byte, so embedded zero bytes are kept where a string literal would
// end.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// Installs a short date format and separator for one test.
class LocaleGuard {
 public:
  LocaleGuard(const char* format, char sep) {
    platform::LocaleFacts f;
    f.shortDateFormat = format;
    f.dateSeparator = sep;
    platform::SetLocaleFacts(f);
  }
  // Resetting in the destructor restores the locale even when an assertion or exception leaves the
  // scope early.
  ~LocaleGuard() { platform::ResetLocaleFacts(); }
};

// Every call adds its field at index 0 of one function-local static layout, with display kind 4
// and offset 1, so only size, decimals and name vary between fields.
std::shared_ptr<TFieldInfo> Packed(int size, int decimals, const char* name = "ActAmt") {
  static TMVFileStructure layout;  // the constructors need a layout to store into
  return AddPacDecField(layout, name, 0, 4, decimals, 1, size);
}

// The layout is local, so the returned field lives on only through its shared_ptr. The cast relies
// on AddDateField producing a TDateFieldInfo.
std::shared_ptr<TDateFieldInfo> DateField() {
  TMVFileStructure layout;
  return std::static_pointer_cast<TDateFieldInfo>(AddDateField(layout, "TrDate", 0, 0, 1, 6));
}

// Returns a marker text when f returns normally. Exceptions other than EAbort pass through to the
// test.
std::string AbortMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EAbort& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// ---- Packed decimals ----

struct PackCase {
  int size, decimals;
  double value;
  // Size 4 gives 7 digit nibbles and a final sign nibble, F for positive and D for negative. So
  // 12.5 at 2 decimals is 1250, stored as the digits 0001250 followed by F.
  std::string bytes;
};

class PackedWrite : public testing::TestWithParam<PackCase> {};

TEST_P(PackedWrite, StoresDigitsAndSign) {
  const PackCase& c = GetParam();
  auto f = Packed(c.size, c.decimals);
  f->SetAsFloat(c.value);
  EXPECT_EQ(f->Value, c.bytes);
}

// 1.005 is stored as 1.01 because the amount is read to fifteen digits before rounding. Five bytes
// hold 9 digits, so -1234567.8 becomes 123456780 with sign D.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedWrite,
    testing::Values(PackCase{4, 2, 12.5, Bytes({0x00, 0x01, 0x25, 0x0F})},
                    PackCase{4, 2, -12.5, Bytes({0x00, 0x01, 0x25, 0x0D})},
                    PackCase{3, 0, 99999, Bytes({0x99, 0x99, 0x9F})},
                    // rounded half away from zero, as the amount reads
                    PackCase{4, 2, 0.125, Bytes({0x00, 0x00, 0x01, 0x3F})},
                    PackCase{4, 2, -0.125, Bytes({0x00, 0x00, 0x01, 0x3D})},
                    PackCase{4, 2, 1.005, Bytes({0x00, 0x00, 0x10, 0x1F})},
                    // the top of the range takes the 0.004 slack and rounds into range
                    PackCase{4, 2, 99999.994, Bytes({0x99, 0x99, 0x99, 0x9F})},
                    PackCase{3, 0, -99999.004, Bytes({0x99, 0x99, 0x9D})},
                    PackCase{6, 2, 1234567.89, Bytes({0x00, 0x12, 0x34, 0x56, 0x78, 0x9F})},
                    // a value that rounds to zero is positive zero, never a negative sign
                    PackCase{4, 2, -0.001, Bytes({0x00, 0x00, 0x00, 0x0F})},
                    PackCase{6, 0, -0.4, Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x0F})},
                    PackCase{5, 2, -1234567.8, Bytes({0x12, 0x34, 0x56, 0x78, 0x0D})}));

// Turning the stored sign must give the bytes a write of the negated amount gives, since
// postings write an amount and its negation that way.
TEST_P(PackedWrite, NegateStoresWhatWritingTheNegatedValueStores) {
  // The same case table drives this test, so every write example is also checked against Negate,
  // and the zero cases show that a negated zero keeps sign F.
  const PackCase& c = GetParam();
  auto turned = std::static_pointer_cast<TPacDecFieldInfo>(Packed(c.size, c.decimals));
  turned->SetAsFloat(c.value);
  turned->Negate();
  auto written = Packed(c.size, c.decimals);
  written->SetAsFloat(-c.value);
  EXPECT_EQ(turned->Value, written->Value) << c.value;
}

// Signs C and D both become F, F becomes D, and a zero amount ends with F whatever sign it had
// before.
TEST(PackedField, NegateTurnsEveryNegativeSignPositiveAndKeepsZeroPositive) {
  auto f = std::static_pointer_cast<TPacDecFieldInfo>(Packed(4, 2));
  struct {
    std::string before, after;
  } cases[] = {{Bytes({0x00, 0x01, 0x25, 0x0C}), Bytes({0x00, 0x01, 0x25, 0x0F})},
               {Bytes({0x00, 0x01, 0x25, 0x0D}), Bytes({0x00, 0x01, 0x25, 0x0F})},
               {Bytes({0x00, 0x01, 0x25, 0x0F}), Bytes({0x00, 0x01, 0x25, 0x0D})},
               {Bytes({0x00, 0x00, 0x00, 0x0F}), Bytes({0x00, 0x00, 0x00, 0x0F})},
               {Bytes({0x00, 0x00, 0x00, 0x0D}), Bytes({0x00, 0x00, 0x00, 0x0F})}};
  for (const auto& c : cases) {
    f->Value = c.before;
    f->Negate();
    EXPECT_EQ(f->Value, c.after);
  }
  // A digit nibble above 9 makes Negate raise EAbort instead of turning the sign of bytes it
  // cannot read.
  f->Value = Bytes({0x00, 0x0A, 0x25, 0x0F});
  EXPECT_THROW(f->Negate(), EAbort);
}

// Thousandths sit exactly on the rounding edge of two decimals (1.005 and the like), where
// a conversion that is not correctly rounded to 15 digits would store the other cent. The
// expected cents come from printf's correctly rounded %.14e, read as the amount reads.
TEST(PackedField, RoundsEveryThousandthAsItsFifteenDigitsRead) {
  // The expected cents are computed independently. %.14e prints fifteen significant digits and
  // strtod reads them back. The 1e-9 lifts products such as 100.49999999999999 onto the half, so
  // for x = 1.005 the text is 1.00500000000000e+00 and the cents are 101.
  auto f = Packed(6, 2);
  for (int64_t thousandths = 1; thousandths < 2000000; thousandths += 37) {
    const double x = static_cast<double>(thousandths) / 1000.0;
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", x);
    const double reading = std::strtod(text, nullptr);
    const int64_t cents = static_cast<int64_t>(std::floor(reading * 100.0 + 0.5 + 1e-9));
    f->SetAsFloat(x);
    EXPECT_EQ(f->GetAsInt64(), cents) << text;
    // The negative write must give the exact negation, so rounding is symmetric about zero.
    f->SetAsFloat(-x);
    EXPECT_EQ(f->GetAsInt64(), -cents) << text;
  }
}

// Each field first holds 1, so the test can see that a refused write leaves its bytes untouched.
TEST(PackedField, OutOfRangeRaisesAndKeepsTheOldBytes) {
  struct {
    int size, decimals;
    double value;
  } cases[] = {{3, 0, 100000}, {3, 0, -100000}, {3, 0, 99999.3}, {4, 2, 99999.995}, {4, 2, 1e300},
               {4, 2, NAN},    {4, 2, INFINITY}, {6, 2, 1e10}};
  // The slack above the top is only thousandths: 99999.3 in a 3-byte whole-number field raises,
  // while PackedWrite accepts 99999.994 and -99999.004. NaN and infinity are refused as well.
  for (const auto& c : cases) {
    auto f = Packed(c.size, c.decimals);
    f->SetAsFloat(1);
    const std::string before = f->Value;
    EXPECT_EQ(AbortMessage([&] { f->SetAsFloat(c.value); }), "Value exceeds allowable range.")
        << c.value;
    EXPECT_EQ(f->Value, before);
  }
}

// Only F is shown reading as positive, and C and D both read as negative. GetAsInt64 scales by the
// decimals, so 12.5 gives 1250.
TEST(PackedField, ReadsEverySignButFAsNegative) {
  auto f = Packed(4, 2);
  struct {
    std::string bytes;
    double value;
    int64_t scaled;
  } cases[] = {{Bytes({0x00, 0x01, 0x25, 0x0F}), 12.5, 1250},
               {Bytes({0x00, 0x01, 0x25, 0x0C}), -12.5, -1250},
               {Bytes({0x00, 0x01, 0x25, 0x0D}), -12.5, -1250},
               {Bytes({0x99, 0x99, 0x99, 0x9F}), 99999.99, 9999999},
               {Bytes({0x00, 0x00, 0x00, 0x0F}), 0, 0}};
  for (const auto& c : cases) {
    f->Value = c.bytes;
    EXPECT_DOUBLE_EQ(f->GetAsFloat(), c.value);
    EXPECT_EQ(f->GetAsInt64(), c.scaled);
    EXPECT_EQ(f->GetAsVariant(), Variant::FromDouble(c.value));
  }
}

// The bad nibble sits in a middle digit, in the first digit and in the last digit before the sign.
// Both getters raise, and the message carries the name given at creation.
TEST(PackedField, DigitNibbleAboveNineIsAnErrorNamingTheField) {
  auto f = Packed(4, 2, "BilAmt");
  for (const std::string& bad : {Bytes({0x00, 0x0A, 0x25, 0x0F}), Bytes({0xF0, 0x00, 0x00, 0x0F}),
                                 Bytes({0x00, 0x00, 0x00, 0xAF})}) {
    f->Value = bad;
    EXPECT_EQ(AbortMessage([&] { f->GetAsFloat(); }),
              "The field BilAmt holds an invalid packed decimal value.");
    EXPECT_THROW(f->GetAsInt64(), EAbort);
  }
}

// top is the largest amount a shape holds, 10^(2*size-1-decimals) - 10^-decimals. For example, 4
// bytes at 2 decimals give 10^5 - 0.01 = 99999.99. The expected read rounds half away from zero,
// so -31.5 reads -32 at 0 decimals.
TEST(PackedField, WriteThenReadRoundTripsEveryCatalogueShape) {
  for (int size = 3; size <= 6; ++size)
    for (int decimals : {0, 2}) {
      auto f = Packed(size, decimals);
      const double top = std::pow(10.0, 2 * size - 1 - decimals) - std::pow(10.0, -decimals);
      for (double v : {0.0, 1.0, -1.0, top, -top, 7.25, -31.5}) {
        const double expect = std::round(v * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
        f->SetAsFloat(v);
        EXPECT_DOUBLE_EQ(f->GetAsFloat(), expect) << size << "/" << decimals << " " << v;
      }
    }
}

// The mask has one position per digit, and the last integer position is 0. Four bytes give 7
// digits, 5 integer and 2 decimal, hence ####0.00.
TEST(PackedField, DisplayMaskFollowsSizeAndDecimals) {
  EXPECT_EQ(Packed(4, 2)->DisplayFormat, "####0.00");
  EXPECT_EQ(Packed(3, 0)->DisplayFormat, "####0");
  EXPECT_EQ(Packed(6, 2)->DisplayFormat, "########0.00");
}

TEST(PackedField, RefusesShapesTheCodecCannotHold) {
  TMVFileStructure layout;
  EXPECT_THROW(AddPacDecField(layout, "Big", 0, 4, 0, 1, kMaxPackedSize + 1), EAbort);
  EXPECT_THROW(AddPacDecField(layout, "Neg", 0, 4, -1, 1, 4), EAbort);
  EXPECT_THROW(AddPacDecField(layout, "Wide", 0, 4, 8, 1, 4), EAbort);
  EXPECT_NO_THROW(AddPacDecField(layout, "Widest", 0, 4, 0, 1, kMaxPackedSize));
}

// Text that does not parse raises EConvertError and leaves the stored amount as it was.
TEST(PackedField, VariantTextIsReadAsANumber) {
  auto f = Packed(4, 2);
  f->SetAsVariant(Variant::FromString("12.50"));
  EXPECT_DOUBLE_EQ(f->GetAsFloat(), 12.5);
  EXPECT_THROW(f->SetAsVariant(Variant::FromString("12,5x")), EConvertError);
  EXPECT_DOUBLE_EQ(f->GetAsFloat(), 12.5);
}

// With ',' as the decimal separator, surrounding blanks are accepted on input. An amount handed to
// a text field as a variant is written with ',' and without trailing zeros.
TEST(PackedField, VariantTextFollowsTheLocaleDecimalSeparator) {
  platform::LocaleFacts f;
  f.decimalSeparator = ',';
  platform::SetLocaleFacts(f);
  auto packed = Packed(4, 2);
  packed->SetAsVariant(Variant::FromString(" 12,5 "));
  EXPECT_DOUBLE_EQ(packed->GetAsFloat(), 12.5);
  TMVFileStructure layout;
  auto text = AddStringField(layout, "Code", 0, 1, 1, 7);
  text->SetAsVariant(packed->GetAsVariant());
  EXPECT_EQ(text->GetAsString(), "12,5");
  platform::ResetLocaleFacts();
}

// ---- Unsupported accesses ----

TEST(FieldKinds, UnsupportedAccessesFailSilentlyWithTheirName) {
  TMVFileStructure layout;
  auto text = AddStringField(layout, "Code", 0, 1, 1, 7);
  auto date = AddDateField(layout, "TrDate", 1, 0, 8, 6);
  auto packed = AddPacDecField(layout, "ActHrs", 2, 4, 2, 14, 4);
  EXPECT_EQ(AbortMessage([&] { packed->SetAsString("0001250"); }), "string");
  EXPECT_EQ(AbortMessage([&] { text->SetAsFloat(1); }), "float");
  EXPECT_EQ(AbortMessage([&] { text->SetAsDate(30000); }), "date");
  EXPECT_EQ(AbortMessage([&] { packed->SetAsDate(30000); }), "date");
  EXPECT_EQ(AbortMessage([&] { date->SetAsFloat(1); }), "float");
  date->SetAsString("200229");
  packed->SetAsFloat(12.5);
  EXPECT_EQ(date->GetAsString(), "");
  EXPECT_EQ(packed->GetAsString(), "");
  EXPECT_EQ(text->GetAsFloat(), 0);
  EXPECT_EQ(date->GetAsInt64(), 0);
}

// Trailing blanks are kept, and a double variant is stored as its shortest text, so it reads back
// as a string variant.
TEST(TextField, KeepsTextAsGiven) {
  TMVFileStructure layout;
  auto f = AddStringField(layout, "Code", 0, 1, 1, 7);
  f->SetAsString("AB     ");
  EXPECT_EQ(f->GetAsString(), "AB     ");
  f->SetAsVariant(Variant::FromDouble(2.5));
  EXPECT_EQ(f->GetAsString(), "2.5");
  EXPECT_EQ(f->GetAsVariant(), Variant::FromString("2.5"));
}

// ---- Dates ----

TEST(DateField, WritesSixCharactersForTheRepresentableYears) {
  // The six characters hold YYMMDD, with YY counted from 1980: 2079-12-31 is 991231 and 1980-01-01
  // is 000101. The 0.75 time of day is dropped.
  auto f = DateField();
  f->SetAsDate(filedate::ToDateTime({2079, 12, 31}) + 0.75);
  EXPECT_EQ(f->Value, "991231");
  f->SetAsDate(filedate::ToDateTime({1980, 1, 1}));
  EXPECT_EQ(f->Value, "000101");
  // years six characters cannot hold, and values that are no date, leave the field alone
  for (double bad : {filedate::ToDateTime({1979, 12, 31}), filedate::ToDateTime({2080, 1, 1}),
                     static_cast<double>(NAN), 1e12})
    f->SetAsDate(bad);
  EXPECT_EQ(f->Value, "000101");
}

TEST(DateField, ReadsTheStoredDateWhateverTheDisplayFormat) {
  // The two-digit form once went through a "/" text that a "." locale could not read back.
  for (const auto& [format, sep] : {std::pair{"dd.MM.yy", '.'}, std::pair{"M/d/yy", '/'},
                                    std::pair{"yyyy-MM-dd", '-'}, std::pair{"d/M/yyyy", '/'}}) {
    LocaleGuard locale(format, sep);
    auto f = DateField();
    f->SetAsString("200229");
    EXPECT_DOUBLE_EQ(f->GetAsDate(), filedate::ToDateTime({2000, 2, 29})) << format;
    EXPECT_EQ(f->GetAsVariant(), Variant::FromDate(filedate::ToDateTime({2000, 2, 29})));
  }
}

// The long text follows the format's order, separator and year width. The short text keeps order
// and separator but shows two year digits, so 2079 shows as 79. GetDisplayText also stores its
// result in DisplayText.
TEST(DateField, DisplayFollowsTheShortDateFormat) {
  struct {
    const char* format;
    char sep;
    const char* value;
    const char* longText;
    const char* shortText;
  } cases[] = {
      {"dd/MM/yyyy", '/', "200229", "29/02/2000", "29/02/00"},
      {"M/d/yyyy", '/', "991231", "12/31/2079", "12/31/79"},
      {"yyyy-MM-dd", '-', "000101", "1980-01-01", "80-01-01"},
      {"dd.MM.yy", '.', "200229", "29.02.00", "29.02.00"},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(c.format, c.sep);
    auto f = DateField();
    f->SetAsString(c.value);
    EXPECT_EQ(f->GetDisplayText(), c.longText) << c.format;
    EXPECT_EQ(f->DisplayText, c.longText);
    EXPECT_EQ(f->GetShortDisplayText(), c.shortText) << c.format;
  }
}

// A blank date shows as eight blanks and leaves DisplayText untouched. Read as a date, it gives
// the current moment; 1/86400 of a day allows one second either side.
TEST(DateField, BlankIsNoDate) {
  LocaleGuard locale("dd/MM/yyyy", '/');
  auto f = DateField();
  f->SetAsString("      ");
  f->DisplayText = "kept";
  EXPECT_EQ(f->GetShortDisplayText(), "        ");
  EXPECT_EQ(f->DisplayText, "kept");
  const double before = filedate::Now();
  const double got = f->GetAsDate();
  EXPECT_GE(got, before - 1.0 / 86400);
  EXPECT_LE(got, filedate::Now() + 1.0 / 86400);
}

// A sign, letters, a leading blank or a too-short text all make both displays raise, while
// GetAsDate still answers with now.
TEST(DateField, AYearThatIsNoNumberRaisesAndIsNoDate) {
  LocaleGuard locale("dd/MM/yyyy", '/');
  auto f = DateField();
  for (const char* bad : {"-10101", "+10101", "AB0101", " 10101", "2"}) {
    f->SetAsString(bad);
    EXPECT_THROW(f->GetDisplayText(), EConvertError) << bad;
    EXPECT_THROW(f->GetShortDisplayText(), EConvertError) << bad;
    const double got = f->GetAsDate();  // falls back to now
    EXPECT_NEAR(got, filedate::Now(), 2.0 / 86400) << bad;
  }
}

// Month 13, day 00 and the blank in "0001 1" all appear in format order, and a one-letter M or d
// still shows two characters.
TEST(DateField, DayAndMonthAreShownAsStored) {
  // A record holding an impossible date shows what it holds; only reading it as a date
  // falls back to now.
  struct {
    const char* format;
    const char* value;
    const char* longText;
    const char* shortText;
  } cases[] = {
      {"dd/MM/yyyy", "200230", "30/02/2000", "30/02/00"},
      {"M/d/yyyy", "001301", "13/01/1980", "13/01/80"},
      {"yyyy/MM/dd", "000100", "1980/01/00", "80/01/00"},
      {"dd/MM/yyyy", "0001 1", " 1/01/1980", " 1/01/80"},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(c.format, '/');
    auto f = DateField();
    f->SetAsString(c.value);
    EXPECT_EQ(f->GetDisplayText(), c.longText) << c.value;
    EXPECT_EQ(f->DisplayText, c.longText);
    EXPECT_EQ(f->GetShortDisplayText(), c.shortText) << c.value;
    EXPECT_NEAR(f->GetAsDate(), filedate::Now(), 2.0 / 86400) << c.value;
  }
}

// The guard is dropped before the checks, so DateOrder and FourDigitYear must have been captured
// at build time. YY/MM/DD gives 'Y', so case does not matter for the order, and "x" gives 'D'.
// Only the formats with yyyy give four digits.
TEST(DateField, OrderAndYearWidthAreTakenAtCreation) {
  struct {
    const char* format;
    char order;
    bool four;
  } cases[] = {{"M/d/yyyy", 'M', true},  {"dd.MM.yy", 'D', false}, {"yyyy-MM-dd", 'Y', true},
               {"ddd d MMM", 'D', false}, {"x", 'D', false},       {"YY/MM/DD", 'Y', false}};
  for (const auto& c : cases) {
    std::shared_ptr<TDateFieldInfo> f;
    {
      LocaleGuard locale(c.format, '/');
      f = DateField();
    }
    EXPECT_EQ(f->DateOrder, c.order) << c.format;
    EXPECT_EQ(f->FourDigitYear, c.four) << c.format;
  }
}

}  // namespace
