/*
 * Exercises the class library one area per block: Format and number formatting, string helpers,
 * the sorted string list, a registry kept in a text file, pointer lists and owning collections,
 * timestamp conversion and variant conversion. The registry fixture writes a fresh file with one
 * key and two values for each test; a second TRegistry on the same path then shows what a write
 * persisted. Tests that change the locale's separators reset them afterwards, by TearDown in the
 * variant fixture and by hand elsewhere.
 */
#include <gtest/gtest.h>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "platform/Locale.h"

namespace {

TEST(Format, Directives) {
  struct Case {
    std::string expected, actual;
  } cases[] = {
      {"Btrieve Status 4 - x", Format("Btrieve Status %d - %s", {4, "x"})},
      {"ABC       |", Format("%-10s|", {"ABC"})},
      {"   ABC", Format("%6s", {"ABC"})},
      {"AB", Format("%.2s", {"ABCD"})},
      {"0042", Format("%.4d", {42})},
      {"-0042", Format("%.4d", {-42})},
      {"  -7", Format("%4d", {-7})},
      {"4294967295", Format("%u", {-1})},
      {"1F", Format("%x", {31})},
      {"FFFFFFFF", Format("%x", {-1})},
      {"3.14", Format("%.2f", {3.14159})},
      {"1,234,567.50", Format("%n", {1234567.5})},
      {"-1,234.00", Format("%n", {-1234.0})},
      {"100%", Format("%d%%", {100})},
      {"b a", Format("%1:s %0:s", {"a", "b"})},
      {"   x", Format("%*s", {4, "x"})},
      {"Quelt (DBI) Error 4660.", Format("Quelt (DBI) Error %d.", {4660})},
  };
  // Worked directives: %.4d pads digits after the sign (-42 gives -0042), %u and %x read -1 as 32
  // bits, %n groups thousands with two decimals, %1:s picks an argument by index and %*s takes the
  // width 4 from the list.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchRaisesConvertError) {
  // Each case fails a different way: wrong argument type, too few arguments, a lone '%' and an
  // unknown directive.
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("%d %d", {5}), EConvertError);
  EXPECT_THROW(Format("%", {5}), EConvertError);
  EXPECT_THROW(Format("%q", {5}), EConvertError);
}

TEST(SysUtils, TrimAndCase) {
  // Trim also drops control characters such as \x01; UpperCase leaves the non-ASCII byte \xE9 as
  // it is.
  EXPECT_EQ(Trim(" \t ab \x01"), "ab");
  EXPECT_EQ(TrimRight("ab  "), "ab");
  EXPECT_EQ(TrimLeft("  ab "), "ab ");
  EXPECT_EQ(UpperCase("abZ\xE9"), "ABZ\xE9");
  EXPECT_TRUE(SameText("Fee.lf", "FEE.LF"));
  EXPECT_EQ(StrToInt(" 42 "), 42);
  // Trailing garbage raises, while surrounding spaces are accepted.
  EXPECT_THROW(StrToInt("4x"), EConvertError);
  EXPECT_EQ(StrToIntDef("", 100), 100);
}

TEST(SysUtils, FloatToStrWritesTheClassLibrarysForms) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0, "0"},          {-0.0, "0"},          {1234.5, "1234.5"},
      {0.1, "0.1"},      {-2.25, "-2.25"},     {100, "100"},
      {1.0 / 3, "0.333333333333333"},          {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},    {1.5e20, "1.5E20"},   {-1.5e20, "-1.5E20"},
      {0.00001, "0.00001"},                    {0.00001234, "0.00001234"},
      {1e-7, "1E-7"},    {2.5e-6, "2.5E-6"},
  };
  // Up to 15 significant digits print plainly (1/3 gives fifteen 3s, 123456789012345 stays whole)
  // while 1e15 switches to exponent form, as do the shown values below 0.00001; exponents carry no
  // '+' and no leading zeros, and -0.0 prints as "0".
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(SysUtils, FormatFloatFillsTheDigitPlaceholdersOfANumberMask) {
  struct Case {
    const char* mask;
    double value;
    const char* text;
  } cases[] = {
      {"####0.00", 12.5, "12.50"},      {"####0.00", -3, "-3.00"},
      {"####0.00", 0, "0.00"},          {"####0.00", 99999.99, "99999.99"},
      {"####0.00", 1.125, "1.13"},      {"####0.00", -0.004, "0.00"},
      {"####0", 12345678, "12345678"},  {"####0", 2.5, "3"},
      {"####0", -2.5, "-3"},            {"00000", 42, "00042"},
      {"#.##", 0.5, ".5"},              {"0.0#", 1.25, "1.25"},
      {"0.0#", 1.2, "1.2"},
  };
  // Halves round away from zero (1.125 to 1.13, -2.5 to -3); a value rounding to zero loses its
  // sign; the integer part grows beyond the mask; '#' drops a zero (".5") where '0' keeps one.
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.mask, c.value), c.text) << c.mask << " " << c.value;
  platform::LocaleFacts facts;
  facts.decimalSeparator = ',';
  platform::SetLocaleFacts(facts);
  // The decimal separator comes from the locale facts in force.
  EXPECT_EQ(FormatFloat("####0.00", 12.5), "12,50");
  platform::ResetLocaleFacts();
  // After the reset, a grouping mask and a mask with two decimal points are both rejected.
  EXPECT_THROW(FormatFloat("#,##0.00", 1), EConvertError);
  EXPECT_THROW(FormatFloat("0.0.0", 1), EConvertError);
}

TEST(StringList, AddFindAndText) {
  TStringList list;
  list.Add("b=2");
  list.Add("A=1");
  // Lookups ignore case: "B=2" finds "b=2" and Values("a") finds "A=1".
  EXPECT_EQ(list.IndexOf("B=2"), 0);
  EXPECT_EQ(list.Values("a"), "1");
  // Each line ends with CR LF, the last one included.
  EXPECT_EQ(list.Text(), "b=2\r\nA=1\r\n");
  list.SetSorted(true);
  // Sorting ignores case, so "A=1" comes before "b=2".
  EXPECT_EQ(list[0], "A=1");
  EXPECT_EQ(list.Add("aa"), 1);
  // "AA" matches "aa" without regard to case, so its index 1 comes back and the count stays 3.
  EXPECT_EQ(list.Add("AA"), 1) << "a sorted list ignores a text it holds";
  EXPECT_EQ(list.Count(), 3);
  // Both CR LF and a bare LF end a line, and a last line without terminator still counts.
  list.SetText("x\r\ny\nz");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[2], "z");
  // Index 3 equals the count, one past the last item.
  EXPECT_THROW(list.Delete(3), EAbort);
}

}  // namespace

#include <fstream>

#include "classlib/Registry.h"
#include "tests/platform/TempRegistry.h"

namespace {

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    test_support::WriteRegistryFile(path_,
                                    "[HKEY_LOCAL_MACHINE\\Software\\Qorvane\\Marovell]\r\n"
                                    "\"DataPath\"=\"/data/mv\"\r\n"
                                    "\"Count\"=dword:00000007\r\n");
  }
  test_support::TempDir dir_{"classlibreg"};
  // dir_ is declared first, so it exists when this initializer asks it for a file name.
  std::string path_ = dir_.File("hklm.reg");
};

TEST_F(RegistryKeyTest, WriteKeepsTheOtherValuesAndReadsBack) {
  TRegistry reg(path_);
  // A leading backslash opens from the root; key and value names match without regard to case.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Qorvane\\Marovell", false));
  reg.WriteString("Last", "x");
  TRegistry again(path_);
  ASSERT_TRUE(again.OpenKey("software\\qorvane\\marovell", false));
  EXPECT_EQ(again.ReadString("datapath"), "/data/mv");
  EXPECT_EQ(again.ReadString("LAST"), "x");
  // The dword value 00000007 reads back as 7.
  EXPECT_EQ(again.ReadInteger("Count"), 7);
  // A missing string reads as empty, while a missing integer raises.
  EXPECT_EQ(again.ReadString("Missing"), "");
  try {
    again.ReadInteger("Missing");
    FAIL() << "a missing integer value was read";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to get data for 'Missing'");
  }
  // A string value read as an integer raises as well.
  EXPECT_THROW(again.ReadInteger("DataPath"), ERegistryException);
  EXPECT_FALSE(again.OpenKey("Software\\Nothing", false));
}

TEST_F(RegistryKeyTest, KeyNamesListOnlyTheChildrenOfTheCurrentKey) {
  std::ofstream(path_, std::ios::app)
      << "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\mvwin]\r\n"
         "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\MVMNGR\\Deeper]\r\n"
         "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\AliasesOther\\Not]\r\n";
  TRegistry reg(path_);
  TStringList names;
  names.Add("stale");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Quelt\\Btrieve\\ALIASES", false));
  // The stale entry is cleared before the names are filled in.
  reg.GetKeyNames(names);
  // The parent a deeper key implies is listed, the deeper key and a sibling's child are not;
  // names keep their spelling and come in order without regard to case.
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "MVMNGR");
  // "MVMNGR" sorts before "mvwin" without regard to case, as 'm' comes before 'w' in the third
  // letter.
  EXPECT_EQ(names[1], "mvwin");
  ASSERT_TRUE(reg.OpenKey("mvwin", false));
  reg.GetKeyNames(names);
  EXPECT_EQ(names.Count(), 0);
  reg.CloseKey();
  // After CloseKey the listing starts at the root, whose only child is Software.
  reg.GetKeyNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "Software");
}

TEST_F(RegistryKeyTest, WriteNeverSavesOverAFileItCannotReadAgain) {
  TRegistry reg(path_);
  ASSERT_TRUE(reg.OpenKey("Software\\Qorvane\\Marovell", false));
  // Between the open and the write the file turns into something else (another program's
  // half-written copy, say): saving the one value would replace every key in it.
  const std::string foreign = "not a registry file\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n";
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << foreign;
  try {
    reg.WriteString("Last", "x");
    FAIL() << "the write reported success";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'Last'");
  }
  // The foreign file stays byte for byte as it was.
  EXPECT_EQ(test_support::Contents(path_), foreign);
}

TEST_F(RegistryKeyTest, KeysOpenRelativeToTheCurrentOne) {
  TRegistry reg(path_);
  ASSERT_TRUE(reg.OpenKey("Software", false));
  ASSERT_TRUE(reg.OpenKey("Qorvane\\Marovell", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Qorvane\\Marovell");
  EXPECT_EQ(reg.ReadString("DataPath"), "/data/mv");
  // A relative open that fails keeps the current key.
  EXPECT_FALSE(reg.OpenKey("Software", false));  // below Marovell there is none
  EXPECT_EQ(reg.CurrentPath(), "Software\\Qorvane\\Marovell");
  ASSERT_TRUE(reg.OpenKey("\\Software\\Qorvane", false));  // from the root
  EXPECT_EQ(reg.CurrentPath(), "Software\\Qorvane");
  reg.ChangeKey("Software\\Qorvane\\Marovell", KEY_READ);
  EXPECT_EQ(reg.ReadInteger("Count"), 7);
}

TEST_F(RegistryKeyTest, AReadOnlyMaskRefusesWritesAndNewKeys) {
  TRegistry reader(path_);
  reader.SetAccess(KEY_READ);
  ASSERT_TRUE(reader.OpenKey("Software\\Qorvane\\Marovell", false));
  EXPECT_THROW(reader.WriteString("Last", "x"), ERegistryException);
  // The read-only mask also refuses to create a key.
  EXPECT_FALSE(reader.OpenKey("New", true));
  TRegistry writer(path_);
  ASSERT_TRUE(writer.OpenKey("Software\\Qorvane\\Marovell", false));
  writer.WriteString("Last", "y");
  ASSERT_TRUE(writer.OpenKey("New", true));
  EXPECT_EQ(writer.CurrentPath(), "Software\\Qorvane\\Marovell\\New");
  ASSERT_TRUE(writer.OpenKeyReadOnly("\\Software\\Qorvane\\Marovell"));
  EXPECT_THROW(writer.WriteString("Last", "z"), ERegistryException);
  // OpenKeyReadOnly limits only that open; the object's own access mask stays KEY_ALL_ACCESS.
  EXPECT_EQ(writer.Access(), KEY_ALL_ACCESS);
  TRegistry check(path_);
  ASSERT_TRUE(check.OpenKey("Software\\Qorvane\\Marovell", false));
  // "y" was saved and the refused "z" was not.
  EXPECT_EQ(check.ReadString("Last"), "y");
}

TEST_F(RegistryKeyTest, DeleteKeyTakesTheKeysBelowAndLeavesItsSiblings) {
  std::ofstream(path_, std::ios::app)
      << "\r\n[HKEY_LOCAL_MACHINE\\Software\\Qorvane\\Marovell\\Host\\Deeper]\r\n"
         "\"X\"=\"1\"\r\n"
         "\r\n[HKEY_LOCAL_MACHINE\\Software\\Qorvane\\MarovellOther]\r\n";
  TRegistry reader(path_);
  reader.SetAccess(KEY_READ);
  // A read-only object cannot delete, so this fails and the key stays for the next step.
  EXPECT_FALSE(reader.DeleteKey("\\Software\\Qorvane\\Marovell\\Host"));
  TRegistry reg(path_);
  ASSERT_TRUE(reg.OpenKey("Software\\Qorvane\\Marovell", false));
  EXPECT_TRUE(reg.DeleteKey("HOST"));  // below the current key
  // The second delete finds nothing.
  EXPECT_FALSE(reg.DeleteKey("Host"));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Qorvane\\Marovell");
  TRegistry check(path_);
  EXPECT_FALSE(check.KeyExists("Software\\Qorvane\\Marovell\\Host\\Deeper"));
  // The sibling whose name only starts with the same text survives; only the subtree goes.
  EXPECT_TRUE(check.KeyExists("Software\\Qorvane\\MarovellOther"));
  ASSERT_TRUE(check.OpenKey("Software\\Qorvane\\Marovell", false));
  EXPECT_EQ(check.ReadString("DataPath"), "/data/mv");
  // Deleting the open key closes it.
  EXPECT_TRUE(check.DeleteKey("\\Software\\Qorvane"));
  EXPECT_EQ(check.CurrentPath(), "");
}

TEST_F(RegistryKeyTest, ValueInfosNameEachValueWithItsKind) {
  std::ofstream(path_, std::ios::app)
      << "\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
         "\"Bin\"=hex:01,02\r\n";
  TRegistry reg(path_);
  EXPECT_TRUE(reg.GetValueInfos().empty());  // no key open
  ASSERT_TRUE(reg.OpenKey("Software\\Qorvane\\Marovell", false));
  const auto infos = reg.GetValueInfos();
  // Infos come by name, Count before DataPath, though the file lists DataPath first.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].Name, "Count");
  EXPECT_EQ(infos[0].DataType, TRegistry::TRegDataType::rdInteger);
  EXPECT_EQ(infos[1].Name, "DataPath");
  EXPECT_EQ(infos[1].DataType, TRegistry::TRegDataType::rdString);
  ASSERT_TRUE(reg.OpenKey("\\Software\\Other", false));
  ASSERT_EQ(reg.GetValueInfos().size(), 1u);
  // A hex value reports as rdOther.
  EXPECT_EQ(reg.GetValueInfos()[0].DataType, TRegistry::TRegDataType::rdOther);
}

}  // namespace

#include "classlib/Classes.h"
#include "classlib/DateUtils.h"

namespace {

class Counted : public TCollectionItem {
 public:
  Counted(TCollection* c, int* freed) : TCollectionItem(c), freed_(freed) {}
  // Counts deletions through the shared counter so the tests can see how many items were freed.
  ~Counted() override { ++*freed_; }

 private:
  int* freed_;
};

TEST(Lists, ListIndexErrorsNameTheIndex) {
  TList list;
  int a = 0, b = 0;
  list.Add(&a);
  list.Insert(0, &b);
  EXPECT_EQ(list.Items(0), &b);
  // Inserting b at 0 pushed a to index 1.
  EXPECT_EQ(list.IndexOf(&a), 1);
  EXPECT_EQ(list.Remove(&b), 0);
  // Remove returns the former index, or -1 when the pointer is absent.
  EXPECT_EQ(list.Remove(&b), -1);
  try {
    list.Items(3);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  // With one item left, 5 is past the end and -1 below the start.
  EXPECT_THROW(list.Insert(5, &a), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
}

TEST(Lists, CollectionsOwnTheirItems) {
  int freed = 0;
  {
    TCollection c;
    // Passing the collection to the item's constructor adds the item; the collection owns it from
    // then on.
    new Counted(&c, &freed);
    auto* second = new Counted(&c, &freed);
    new Counted(&c, &freed);
    EXPECT_EQ(second->Index(), 1);
    delete second;  // leaves the collection as it goes
    EXPECT_EQ(c.Count(), 2);
    EXPECT_EQ(freed, 1);
  }
  // The two items still held are freed with the collection.
  EXPECT_EQ(freed, 3);
}

TEST(DateUtilsTimeStamp, DayNumbersCountFromYearOne) {
  EXPECT_EQ(TimeStampToDateTime({0, 1}), EncodeDate(1, 1, 1));
  // Day numbers count from 1 January of year 1; day DateDelta is DateTime 0.
  EXPECT_EQ(TimeStampToDateTime({0, DateDelta}), 0.0);
  // Half a day of milliseconds on day DateDelta + 1 gives 1.5.
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({MSecsPerDay / 2, DateDelta + 1}), 1.5);
}

}  // namespace

#include "classlib/Variants.h"

namespace {

class VariantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::LocaleFacts facts;
    facts.decimalSeparator = ',';
    platform::SetLocaleFacts(facts);
  }
  void TearDown() override { platform::ResetLocaleFacts(); }
};

TEST(FormatSeparators, NumbersUseTheSeparatorsInForce) {
  platform::LocaleFacts facts;
  facts.decimalSeparator = ',';
  facts.thousandSeparator = '.';
  platform::SetLocaleFacts(facts);
  EXPECT_EQ(Format("%n", {1234567.5}), "1.234.567,50");
  EXPECT_EQ(Format("%.2f", {3.14159}), "3,14");
  // Integers get no thousands separator.
  EXPECT_EQ(Format("%d", {1234567}), "1234567");
  // Reset by hand because this plain TEST has no TearDown; a failed EXPECT above does not skip it.
  platform::ResetLocaleFacts();
}

TEST_F(VariantsTest, NumbersReadAndWriteWithTheLocalesDecimalSeparator) {
  EXPECT_EQ(VarToStr(Variant::FromDouble(1234.5)), "1234,5");
  EXPECT_EQ(VarToStr(Variant::FromDouble(1.5e20)), "1,5E20");
  EXPECT_EQ(VarToStr(Variant()), "");
  EXPECT_EQ(VarToStr(Variant::FromString("text")), "text");
  EXPECT_DOUBLE_EQ(VarToReal(Variant::FromString(" 1,25 ")), 1.25);
  EXPECT_DOUBLE_EQ(VarToReal(Variant::FromString("-3")), -3);
  // An empty variant reads as 0, but an empty string raises.
  EXPECT_DOUBLE_EQ(VarToReal(Variant()), 0);
  // "1.25.1" fails because '.' is not the decimal separator here, and "inf" is rejected too.
  for (const char* bad : {"", "1.25.1", "abc", "inf", "1,2x"}) {
    try {
      VarToReal(Variant::FromString(bad));
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(bad) + "' is not a valid floating point value");
    }
  }
}

}  // namespace
