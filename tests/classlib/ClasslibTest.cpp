#include <gtest/gtest.h>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"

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
      {"3.14", Format("%.2f", {3.14159})},
      {"1,234,567.50", Format("%n", {1234567.5})},
      {"-1,234.00", Format("%n", {-1234.0})},
      {"100%", Format("%d%%", {100})},
      {"b a", Format("%1:s %0:s", {"a", "b"})},
      {"   x", Format("%*s", {4, "x"})},
      {"Quelt (DBI) Error 4660.", Format("Quelt (DBI) Error %d.", {4660})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, MismatchRaisesConvertError) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("%d %d", {5}), EConvertError);
  EXPECT_THROW(Format("%", {5}), EConvertError);
  EXPECT_THROW(Format("%q", {5}), EConvertError);
}

TEST(SysUtils, TrimAndCase) {
  EXPECT_EQ(Trim(" \t ab \x01"), "ab");
  EXPECT_EQ(TrimRight("ab  "), "ab");
  EXPECT_EQ(TrimLeft("  ab "), "ab ");
  EXPECT_EQ(UpperCase("abZ\xE9"), "ABZ\xE9");
  EXPECT_TRUE(SameText("Fee.lf", "FEE.LF"));
  EXPECT_EQ(StrToInt(" 42 "), 42);
  EXPECT_THROW(StrToInt("4x"), EConvertError);
  EXPECT_EQ(StrToIntDef("", 100), 100);
}

TEST(StringList, AddFindAndText) {
  TStringList list;
  list.Add("b=2");
  list.Add("A=1");
  EXPECT_EQ(list.IndexOf("B=2"), 0);
  EXPECT_EQ(list.Values("a"), "1");
  EXPECT_EQ(list.Text(), "b=2\r\nA=1\r\n");
  list.SetSorted(true);
  EXPECT_EQ(list[0], "A=1");
  EXPECT_EQ(list.Add("aa"), 1);
  list.SetText("x\r\ny\nz");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[2], "z");
  EXPECT_THROW(list.Delete(3), EAbort);
}

}  // namespace
