/*
 * Checks the binding's fixed-buffer string and byte helpers, each test feeding a table of cases or
 * a few direct calls and comparing the output. Most helpers cap their results at ShortStringMax,
 * which the tests probe with the 300-character kLong. The last test compares GetNetUserName with
 * the process's login name, or the password-database entry of the effective user.
 */
#include "binding/BseUtils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kLong(300, 'x');  // longer than any short string

TEST(BseUtilsTest, KeepNumericChars) {
  struct Case { std::string source, kept; };
  for (const Case& c : {Case{"12a-3.4e5", "12-3.45"}, Case{"", ""}, Case{"+1 234,5", "+12345"},
                        Case{"abc", ""}}) {
    std::string out = "old";
    // The output is replaced, not appended to ("old" disappears); digits, '+', '-' and '.' survive
    // while letters, spaces and ',' are dropped, so "+1 234,5" becomes "+12345".
    KeepNumericChars(c.source, out);
    EXPECT_EQ(out, c.kept) << c.source;
  }
  std::string out;
  KeepNumericChars(std::string(300, '7'), out);
  EXPECT_EQ(out, std::string(ShortStringMax, '7'));
}

TEST(BseUtilsTest, FixedToStrTrimsAndStaysWithinAShortString) {
  struct Case { std::string field; std::string text; };
  // Spaces, NULs, tabs and CR LF are trimmed from both ends while an inner space stays.
  for (const Case& c : {Case{"  ab  ", "ab"}, Case{std::string("ab\0\0", 4), "ab"},
                        Case{"\ta b\r\n", "a b"}, Case{"      ", ""}}) {
    std::string out;
    FixedToStr(c.field.data(), static_cast<uint16_t>(c.field.size()), out);
    EXPECT_EQ(out, c.text);
  }
  std::string out = "old";
  // A length of 0 gives an empty string whatever the source holds.
  FixedToStr(kLong.data(), 0, out);
  EXPECT_EQ(out, "");
  FixedToStr(kLong.data(), static_cast<uint16_t>(kLong.size()), out);
  EXPECT_EQ(out, std::string(ShortStringMax, 'x'));
}

TEST(BseUtilsTest, FixedToStrZKeepsItsTerminatorWithinTheBound) {
  std::string out;
  FixedToStrZ("  ab  ", 6, out);
  // The result carries its terminator as a real character: "ab" plus '\0' has size 3.
  EXPECT_EQ(out, std::string("ab\0", 3));
  FixedToStrZ(kLong.data(), static_cast<uint16_t>(kLong.size()), out);
  ASSERT_EQ(out.size(), ShortStringMax);
  EXPECT_EQ(out.back(), '\0');
  // Truncation keeps room for the terminator, so ShortStringMax - 1 text bytes remain.
  EXPECT_EQ(std::strlen(out.data()), ShortStringMax - 1);
}

TEST(BseUtilsTest, CompareBytesIsUnsignedAndStopsAtLength) {
  struct Case { std::string a, b; uint16_t length; int32_t result; };
  // Bytes compare as unsigned, so 0x80 is above 0x7F though it is negative as a signed char; the
  // first differing byte decides, so "\x01\xFF" is below "\x02\x00". The second byte of "\x02\x00"
  // and "a\x00" is the string's own terminator, as each literal ends at its embedded NUL.
  for (const Case& c : {Case{"abc", "abc", 3, 0}, Case{"\x80", "\x7F", 1, 1},
                        Case{"\x7F", "\x80", 1, -1}, Case{"\x01\xFF", "\x02\x00", 2, -1},
                        Case{"abX", "abY", 2, 0}, Case{"a", "b", 0, 0},
                        Case{"b\xFF", "a\x00", 2, 1}}) {
    EXPECT_EQ(CompareBytes(c.a.data(), c.b.data(), c.length), c.result) << c.a << " " << c.b;
  }
}

TEST(BseUtilsTest, AppendCharRespectsMaximumAndShortStringBound) {
  std::string s = "ab";
  AppendChar(s, 3, 'c');
  EXPECT_EQ(s, "abc");
  AppendChar(s, 3, 'd');
  EXPECT_EQ(s, "abc");
  s.assign(ShortStringMax, 'x');
  // Even with a maximum of 1000 the short-string bound still holds.
  AppendChar(s, 1000, 'y');
  EXPECT_EQ(s.size(), ShortStringMax);
}

TEST(BseUtilsTest, AddBackslash) {
  struct Case { std::string source, result; };
  const std::string full(ShortStringMax, 'p');
  const std::string roomForOne(ShortStringMax - 1, 'p');
  // A backslash is added only when missing and when there is room: a string one short of the bound
  // gets it, a full one does not, and an over-long one is cut to the bound without it.
  for (const Case& c : {Case{"C:\\DATA\\", "C:\\DATA\\"}, Case{"C:\\DATA", "C:\\DATA\\"},
                        Case{"", "\\"}, Case{roomForOne, roomForOne + "\\"}, Case{full, full},
                        Case{kLong, std::string(ShortStringMax, 'x')}}) {
    std::string out;
    AddBackslash(c.source, out);
    EXPECT_EQ(out, c.result) << c.source.size();
  }
}

TEST(BseUtilsTest, ZeroFillAndIsAllZeroKeepToTheirCount) {
  std::vector<unsigned char> buf = {1, 2, 3, 4, 5};
  ZeroFill(buf.data() + 1, 3);
  EXPECT_EQ(buf, (std::vector<unsigned char>{1, 0, 0, 0, 5}));
  EXPECT_TRUE(IsAllZero(buf.data() + 1, 3));
  EXPECT_FALSE(IsAllZero(buf.data() + 1, 4));
  EXPECT_TRUE(IsAllZero(buf.data(), 0));
  ZeroFill(buf.data(), 0);
  EXPECT_EQ(buf[0], 1);
}

TEST(BseUtilsTest, CharStringAndRemoveChar) {
  std::string out;
  CharString('*', 3, out);
  EXPECT_EQ(out, "***");
  CharString('*', 0, out);
  EXPECT_EQ(out, "");
  // Returns the length of the result: "a,b,,c," loses four commas and keeps 3 characters.
  EXPECT_EQ(RemoveChar("a,b,,c,", ',', out), 3);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(RemoveChar("abc", ';', out), 3);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(RemoveChar(kLong, ',', out), ShortStringMax);
}

TEST(BseUtilsTest, ReplaceCharWithinLength) {
  char text[] = "a,b,c";
  // Only the first 3 characters are searched, so "a,b" becomes "a;b" and the last comma stays.
  ReplaceChar(text, 3, ',', ';');
  EXPECT_STREQ(text, "a;b,c");
}

TEST(BseUtilsTest, ReplaceCharOutsideQuotes) {
  struct Case { std::string text; uint16_t length; char quote; std::string result; };
  // When the quote is the searched character itself, every match opens or closes a quote, so none
  // is replaced.
  for (const Case& c : {Case{"a,'b,c',d", 9, '\'', "a;'b,c';d"},
                        Case{"a,'b,c,d", 8, '\'', "a;'b,c,d"},  // an open quote runs to the end
                        Case{"a,b,c", 2, '\'', "a;b,c"},
                        Case{"','", 3, ',', "','"}}) {  // the quote is never replaced itself
    std::string text = c.text;
    ReplaceCharOutsideQuotes(text.data(), c.length, ',', ';', c.quote);
    EXPECT_EQ(text, c.result) << c.text;
  }
}

TEST(BseUtilsTest, IsPathName) {
  struct Case { const char* name; bool checkDot; bool path; };
  // "data.dat" counts as a path only when the dot is checked; drive, backslash, UNC and slash
  // forms count either way; empty and null never do.
  for (const Case& c : {Case{"MVWIN", true, false}, Case{"MVWIN", false, false},
                        Case{"data.dat", true, true}, Case{"data.dat", false, false},
                        Case{"C:\\DATA", false, true}, Case{"C:", false, true},
                        Case{"\\\\server\\share", false, true}, Case{"/srv/data", false, true},
                        Case{"", true, false}, Case{nullptr, true, false}}) {
    EXPECT_EQ(IsPathName(c.name, c.checkDot), c.path) << (c.name ? c.name : "(null)");
  }
}

TEST(BseUtilsTest, MinCardinalIsUnsigned) {
  // As signed values 0xFFFFFFFF would be -1 and so the smaller one.
  EXPECT_EQ(MinCardinal(0xFFFFFFFFu, 1u), 1u);
  EXPECT_EQ(MinCardinal(2u, 0x80000000u), 2u);
}

// The text lives in a buffer of exactly maxLength + 1 bytes, so a write past it is reported.
struct ReplaceCase {
  std::string text;
  const char* search;
  const char* replacement;
  uint16_t maxLength;
  bool found;
  std::string result;
};

TEST(BseUtilsTest, StrReplaceFirst) {
  for (const ReplaceCase& c : {
           // A null replacement deletes the match; "abc" with "b" replaced by "XYZW" needs 6
           // characters, so at a maximum of 4 it is cut to "aXYZ" and at 6 it fits whole; an empty
           // search finds nothing.
           ReplaceCase{"a-b-c", "-", "+", 10, true, "a+b-c"},
           ReplaceCase{"a-b-c", "-", nullptr, 10, true, "ab-c"},
           ReplaceCase{"a-b-c", "b-c", "", 10, true, "a-"},
           ReplaceCase{"abc", "b", "XYZW", 4, true, "aXYZ"},
           ReplaceCase{"abc", "b", "XYZW", 6, true, "aXYZWc"},
           ReplaceCase{"abc", "q", "X", 3, false, "abc"},
           ReplaceCase{"abc", "", "X", 3, false, "abc"},
       }) {
    std::vector<char> buffer(c.maxLength + 1u, '#');
    std::memcpy(buffer.data(), c.text.c_str(), std::min(c.text.size() + 1, buffer.size()));
    EXPECT_EQ(StrReplaceFirst(buffer.data(), c.search, c.replacement, c.maxLength), c.found);
    EXPECT_STREQ(buffer.data(), c.result.c_str()) << c.text << " " << c.search;
  }
  EXPECT_FALSE(StrReplaceFirst(nullptr, "a", "b", 5));
}

TEST(BseUtilsTest, StrCutAt) {
  char name[] = "CUSTOMER;1;x";
  // The cut happens in place at the first ';' and the same pointer comes back.
  EXPECT_EQ(StrCutAt(name, ';'), name);
  EXPECT_STREQ(name, "CUSTOMER");
  char plain[] = "CUSTOMER";
  EXPECT_STREQ(StrCutAt(plain, ';'), "CUSTOMER");
  EXPECT_EQ(StrCutAt(nullptr, ';'), nullptr);
}

// The name is bounded by its buffer and terminated within it; without a login name (as under a
// service or in a container) it is the user's name.
TEST(BseUtilsTest, NetUserNameIsTheProcessesLoginOrUserName) {
  std::vector<char> out(NetUserNameSize, '#');
  GetNetUserName(out.data());
  const size_t length = ::strnlen(out.data(), out.size());
  ASSERT_LT(length, out.size());
  const std::string name(out.data(), length);
  char login[256];
  // A nonempty login name wins; otherwise the password-database name of the effective user, else
  // an empty string.
  const bool haveLogin = ::getlogin_r(login, sizeof login) == 0 && login[0];
  const passwd* pw = ::getpwuid(::geteuid());
  const std::string expected = haveLogin ? login : (pw ? pw->pw_name : "");
  EXPECT_EQ(name, expected);
}

}  // namespace
