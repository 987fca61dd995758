/*
 * Checks the key codec, which turns raw record bytes into images whose plain byte order is the key
 * order. Builders at the top write the bytes a record holds for each value type. A parameterised
 * table feeds ExpectOrder and ExpectExtremesBound, both of which call AppendSegmentImage and
 * ExtremeSegmentValue. The tests after it build a two-segment key over a 12-byte record and
 * exercise RecordKeyImage, BufferKeyImage, ExtractKeyValue, SameKeyBytes and IsNullKey against one
 * another. Segment positions are 1-based throughout, so position 3 reads record offset 2.
 */
#include "engines/btrieve/KeyCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace btrieve;

namespace {

// ---- value builders: the bytes a record holds for a value of each type ----

std::string LittleEndian(uint64_t v, size_t n) {
  std::string s;
  // Writes the low byte first and drops bytes past `n`; for example, v = 0x1234 with n = 3 gives
  // 34 12 00.
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}
// The cast to unsigned turns a negative value into its two's-complement bytes, so Int(-2, 1) is FE
// and Int(-2, 2) is FE FF.
std::string Int(int64_t v, size_t n) { return LittleEndian(static_cast<uint64_t>(v), n); }

// Copies the value's in-memory bytes, so the record holds the host's own float layout and byte
// order.
std::string Float4(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Float8(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Microsoft binary format from the value's binary fraction and exponent, independent of
// the IEEE layout: value = 0.1mmm (binary) * 2^(exponent - 128), sign in the top bit of
// the byte before the exponent.
std::string Bfloat(double v, size_t n) {
  std::string s(n, '\0');
  // Zero is all zero bytes, which puts zero in the exponent byte.
  if (v == 0) return s;
  int e = 0;
  // For v = -0.75, frexp gives f = 0.75 and e = 0.
  const double f = std::frexp(std::fabs(v), &e);  // f in [0.5, 1)
  const int mantissaBits = static_cast<int>(8 * (n - 1));
  // With n = 4 there are 24 mantissa bits, so f = 0.75 gives m = 0xC00000; any lower bits of the
  // fraction are dropped.
  uint64_t m = static_cast<uint64_t>(std::ldexp(f, mantissaBits));
  // Clearing the top bit frees it for the sign set below: 0xC00000 becomes 0x400000, which is
  // stored as 00 00 40.
  m &= ~(uint64_t{1} << (mantissaBits - 1));  // the leading 1 is implied
  for (size_t i = 0; i + 1 < n; ++i) s[i] = static_cast<char>(m >> (8 * i));
  // The sign goes into the top bit of the highest mantissa byte, so -0.75 stores 00 00 C0 80,
  // while 1 (f = 0.5, e = 1) stores 00 00 00 81.
  if (v < 0) s[n - 2] = static_cast<char>(s[n - 2] | 0x80);
  s[n - 1] = static_cast<char>(e + 128);
  return s;
}

// Day byte, month byte, then the year in two little-endian bytes; the raw bytes therefore do not
// sort by date.
std::string Date(int day, int month, int year) {
  return std::string{static_cast<char>(day), static_cast<char>(month)} + Int(year, 2);
}
// Hundredths come first and the hour last, the reverse of significance, so the codec has to
// reorder the bytes before they compare.
std::string Time(int hour, int minute, int second, int hundredths) {
  return std::string{static_cast<char>(hundredths), static_cast<char>(second),
                     static_cast<char>(minute), static_cast<char>(hour)};
}

// Packed decimal of `n` bytes: digits given as text ("12345"), right-aligned, then the
// sign nibble.
std::string Packed(const std::string& digits, uint8_t sign, size_t n) {
  // The digits must fit in 2n-1 nibbles; the '0' padding right-aligns them. For example,
  // Packed("12", 0xC, 2) gives the nibbles 0 1 2 C, stored as 01 2C.
  std::string nibbles(2 * n - 1 - digits.size(), '0');
  nibbles += digits;
  std::string s(n, '\0');
  for (size_t i = 0; i < 2 * n; ++i) {
    // Only the final nibble takes the sign; each nibble before it is a digit character turned into
    // its value.
    const uint8_t nib = i + 1 < 2 * n ? nibbles[i] - '0' : sign;
    // Even indices fill the high nibble and odd indices the low nibble of byte i/2.
    s[i / 2] = static_cast<char>(s[i / 2] | (i % 2 ? nib : nib << 4));
  }
  return s;
}

// An lvar field of `fieldLength` bytes: 2-byte length, the text, noise after it.
std::string Lvar(const std::string& text, size_t fieldLength) {
  // Filling with 'z' past the text gives the codec noise that it must ignore; a text longer than
  // the field is cut off by the resize.
  std::string s = LittleEndian(text.size(), 2) + text;
  s.resize(fieldLength, 'z');
  return s;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Always sets kKeyExtendedType so that extType takes effect; the flags passed in are kept
// alongside it.
SegmentSpec Ext(uint8_t type, uint16_t length, uint16_t flags = 0) {
  SegmentSpec seg;
  seg.length = length;
  seg.extType = type;
  seg.flags = static_cast<uint16_t>(flags | kKeyExtendedType);
  return seg;
}

// The codec reads seg.length bytes from the value, so a mismatched test value is reported here.
// `out` starts empty, which makes the result the image alone.
std::string Image(const SegmentSpec& seg, const std::string& value) {
  EXPECT_EQ(value.size(), seg.length) << "test value does not fit its segment";
  std::string out;
  AppendSegmentImage(seg, reinterpret_cast<const uint8_t*>(value.data()), out);
  return out;
}

// Used only in failure messages: "AB" prints as "41 42 ".
std::string Hex(const std::string& s) {
  std::string h;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    h += buf;
  }
  return h;
}

// ---- the order table ----

// Values in groups: every value of a group has the same image, and each group sorts
// strictly above the one before it.
struct OrderCase {
  const char* name;
  SegmentSpec seg;
  // Groups are listed from lowest to highest; the values inside one group must share a single
  // image.
  std::vector<std::vector<std::string>> groups;
};

// Lets gtest show the case name rather than dumping the struct's bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

struct Encoded {
  std::string image;
  // The rank that the sorted images must reproduce; it is mirrored for descending keys.
  size_t group;
  std::string value;
};

// Encodes every value, sorts by image, and checks that sorting reproduces the groups in
// order (descending reverses them). Every image of one segment must have one length, or a
// following segment's bytes could take part in this segment's comparison.
void ExpectOrder(const OrderCase& c, bool descending) {
  SegmentSpec seg = c.seg;
  // Flipping the direction on a copy leaves the table's spec unchanged for the other direction.
  if (descending) seg.flags |= kKeyDescending;
  std::vector<Encoded> all;
  for (size_t g = 0; g < c.groups.size(); ++g)
    for (const std::string& v : c.groups[g])
      all.push_back({Image(seg, v), descending ? c.groups.size() - 1 - g : g, v});
  for (const Encoded& e : all)
    ASSERT_EQ(e.image.size(), all.front().image.size()) << "image length varies: " << Hex(e.value);
  // Reversing before a stable sort means images that tie across groups come out with the later
  // group first. That tie then fails the ASSERT_LE below instead of passing because of the input
  // order.
  std::reverse(all.begin(), all.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const Encoded& a, const Encoded& b) { return a.image < b.image; });
  for (size_t i = 1; i < all.size(); ++i) {
    const Encoded& a = all[i - 1];
    const Encoded& b = all[i];
    SCOPED_TRACE(std::string(descending ? "descending " : "ascending ") + "values " +
                 Hex(a.value) + "/ " + Hex(b.value));
    // Stops at the first misordered pair; later pairs would only repeat the failure.
    ASSERT_LE(a.group, b.group) << "sorted out of order";
    // Values in one group must give identical bytes, and values in different groups must give
    // strictly increasing ones.
    if (a.group == b.group)
      EXPECT_EQ(a.image, b.image) << "equal values with different images";
    else
      EXPECT_LT(a.image, b.image);
  }
}

// Parameterised over the OrderCase table that Cases() returns.
class KeyOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(KeyOrder, Ascending) { ExpectOrder(GetParam(), false); }
TEST_P(KeyOrder, Descending) { ExpectOrder(GetParam(), true); }

// The extreme values bound every value of the table and random bytes, in both directions.
void ExpectExtremesBound(const OrderCase& c, bool descending) {
  SegmentSpec seg = c.seg;
  if (descending) seg.flags |= kKeyDescending;
  std::string lowest(seg.length, '\0'), highest(seg.length, '\0');
  // ExtremeSegmentValue writes raw field bytes, not an image; they are encoded below with the same
  // possibly descending spec as every other value.
  ExtremeSegmentValue(seg, false, reinterpret_cast<uint8_t*>(lowest.data()));
  ExtremeSegmentValue(seg, true, reinterpret_cast<uint8_t*>(highest.data()));
  const std::string low = Image(seg, lowest), high = Image(seg, highest);
  std::vector<std::string> values;
  for (const auto& group : c.groups) values.insert(values.end(), group.begin(), group.end());
  // The seed is fixed per length and type, so a failure repeats on every run, and the cases get
  // different bytes from one another.
  std::mt19937 random(seg.length * 31 + seg.extType);
  for (int i = 0; i < 2000; ++i) {
    std::string v(seg.length, '\0');
    // Only the low byte of each 32-bit draw is kept. The random bytes need not be a valid value of
    // the type, yet the extremes must still bound their images.
    for (char& b : v) b = static_cast<char>(random());
    values.push_back(v);
  }
  for (const std::string& v : values) {
    const std::string image = Image(seg, v);
    EXPECT_LE(low, image) << (descending ? "descending, " : "ascending, ") << Hex(v) << "below " << Hex(lowest);
    EXPECT_GE(high, image) << (descending ? "descending, " : "ascending, ") << Hex(v) << "above " << Hex(highest);
  }
}

// Both directions are checked because the descending flag changes which raw value is lowest.
TEST_P(KeyOrder, ExtremeValuesBoundEveryValue) {
  ExpectExtremesBound(GetParam(), false);
  ExpectExtremesBound(GetParam(), true);
}

const std::array<uint8_t, 256>& LetterPairsCollation() {
  // a < A < b < B < ...: each lower-case letter just below its capital.
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(b);
    for (int i = 0; i < 26; ++i) {
      // 'a'+i maps to 0x41+2i and 'A'+i maps to 0x42+2i, so 'a' is 0x41, 'A' is 0x42, 'b' is 0x43
      // and 'Z' is 0x74; all other bytes map to themselves.
      t['a' + i] = static_cast<uint8_t>(0x41 + 2 * i);
      t['A' + i] = static_cast<uint8_t>(0x42 + 2 * i);
    }
    return t;
  }();
  return table;
}

SegmentSpec WithCollation(SegmentSpec seg) {
  // The flag and the table pointer are set together.
  seg.flags |= kKeyAltCollation;
  seg.collation = LetterPairsCollation().data();
  return seg;
}

// Has no extended type, so the flags alone decide how the bytes compare.
SegmentSpec Plain(uint16_t length, uint16_t flags = 0) {
  SegmentSpec seg;
  seg.length = length;
  seg.flags = flags;
  return seg;
}

// Points to note in the table: bytes compare unsigned, so E9 sorts above letters. A zstring stops
// at its first zero, and an lstring or lvar stops at its stored length, with a length past the
// field meaning the whole field. Case-insensitive keys rank '[' above letters, which are folded to
// capitals. Two-byte lvar lengths count beyond 255. In packed types the table treats sign nibbles
// D and B as negative and the others as positive, and every zero is equal. An exponent byte of 0
// makes a bfloat zero whatever the other bytes hold.
std::vector<OrderCase> Cases() {
  using S = std::string;
  return {
      {"string", Ext(kString, 3),
       {{S("\0\0\0", 3)}, {"A  "}, {"AB "}, {"ABC"}, {"B  "}, {"a  "}, {"\xE9  "}}},
      {"plain_string", Plain(2), {{"  "}, {"Z "}, {"a "}, {"ab"}, {"\xFF\x01"}}},
      {"string_case_insensitive", Ext(kString, 3, kKeyCaseInsensitive),
       {{"ABC", "abc", "aBc"}, {"ABD", "abd"}, {"[  "}, {"\xE9  "}}},
      {"string_collation", WithCollation(Ext(kString, 1)), {{"a"}, {"A"}, {"b"}, {"B"}, {"z"}, {"Z"}}},
      {"note", Ext(kNote, 2), {{"  "}, {"a "}, {"ab"}, {"b "}}},
      {"zstring", Ext(kZstring, 4),
       {{S("\0\0\0\0", 4), S("\0xyz", 4)},
        {S("\x01\0\0\0", 4)},
        {S("a\0\0\0", 4), S("a\0zz", 4)},
        {S("a\x01\0\0", 4)},
        {S("ab\0\0", 4), S("ab\0\xFF", 4)},
        {"abcd"},
        {S("b\0\0\0", 4)}}},
      {"zstring_case_insensitive", Ext(kZstring, 4, kKeyCaseInsensitive),
       {{S("ab\0x", 4), S("AB\0y", 4)}, {S("ABc\0", 4), S("abC\0", 4)}, {S("[\0\0\0", 4)}}},
      {"zstring_collation", WithCollation(Ext(kZstring, 2)),
       {{S("a\0", 2)}, {"aa"}, {S("A\0", 2)}, {"bB"}, {S("B\0", 2)}}},
      {"lstring", Ext(kLstring, 4),
       {{S("\0\0\0\0", 4), S("\0xyz", 4)},
        {S("\x01\0\0\0", 4), S("\x01\0zz", 4)},
        {S("\x02\0\0\0", 4)},
        {S("\x03\0\0\0", 4)},
        {S("\x01\x01\0\0", 4)},
        {S("\x01" "a\0\0", 4), S("\x01" "azz", 4)},
        {S("\x02" "a\0z", 4)},
        {S("\x02" "a\x01z", 4)},
        {"\x03" "abc", "\xFF" "abc"},  // a length beyond the field is the whole field
        {S("\x01" "b\0\0", 4)}}},
      {"lstring_case_insensitive", Ext(kLstring, 3, kKeyCaseInsensitive),
       {{"\x01" "ax", "\x01" "Ay"}, {"\x02" "aB", "\x02" "Ab"}, {"\x01" "[z"}}},
      {"lvar", Ext(kLvar, 5),
       {{S("\0\0abc", 5)},
        {S("\x01\0\0bc", 5)},
        {S("\x02\0\0\0c", 5)},
        {S("\x01\0a\0\0", 5), S("\x01\0azz", 5)},
        {S("\x02\0a\0\0", 5)},
        {S("\x03\0abc", 5), S("\x04\x01" "abc", 5)},
        {S("\x01\0b\0\0", 5)}}},
      // lengths past 255: the whole text length takes part
      {"lvar_long", Ext(kLvar, 260),
       {{Lvar(S(1, '\0'), 260)},
        {Lvar(S(255, '\0'), 260)},
        {Lvar(S(256, '\0'), 260)},
        {Lvar(S(258, '\0'), 260), S(2, '\xFF') + S(258, '\0')},
        {Lvar(S(255, '\0') + "\x01", 260)}}},
      {"integer1", Ext(kInteger, 1), {{Int(-128, 1)}, {Int(-1, 1)}, {Int(0, 1)}, {Int(1, 1)}, {Int(127, 1)}}},
      {"integer2", Ext(kInteger, 2),
       {{Int(-32768, 2)}, {Int(-256, 2)}, {Int(-255, 2)}, {Int(-1, 2)}, {Int(0, 2)}, {Int(1, 2)},
        {Int(255, 2)}, {Int(256, 2)}, {Int(32767, 2)}}},
      {"integer4", Ext(kInteger, 4),
       {{Int(INT32_MIN, 4)}, {Int(-70000, 4)}, {Int(-1, 4)}, {Int(0, 4)}, {Int(65536, 4)}, {Int(INT32_MAX, 4)}}},
      {"integer8", Ext(kInteger, 8),
       {{Int(INT64_MIN, 8)}, {Int(-(int64_t{1} << 40), 8)}, {Int(-1, 8)}, {Int(0, 8)}, {Int(1, 8)},
        {Int(int64_t{1} << 40, 8)}, {Int(INT64_MAX, 8)}}},
      {"autoincrement2", Ext(kAutoIncrement, 2), {{Int(-2, 2)}, {Int(0, 2)}, {Int(1, 2)}, {Int(300, 2)}}},
      {"autoincrement4", Ext(kAutoIncrement, 4), {{Int(-2, 4)}, {Int(0, 4)}, {Int(1, 4)}, {Int(70000, 4)}}},
      {"currency", Ext(kCurrency, 8),
       {{Int(-12345678901, 8)}, {Int(-10000, 8)}, {Int(0, 8)}, {Int(9999, 8)}, {Int(12345678901, 8)}}},
      {"unsigned2", Ext(kUnsignedBinary, 2),
       {{Int(0, 2)}, {Int(1, 2)}, {Int(255, 2)}, {Int(256, 2)}, {Int(0x7FFF, 2)}, {Int(0x8000, 2)}, {Int(0xFFFF, 2)}}},
      {"unsigned4", Ext(kUnsignedBinary, 4),
       {{Int(0, 4)}, {Int(0xFF, 4)}, {Int(0x100, 4)}, {Int(0x80000000u, 4)}, {Int(0xFFFFFFFFu, 4)}}},
      {"unsigned3", Ext(kUnsignedBinary, 3), {{Int(0, 3)}, {Int(0xFF, 3)}, {Int(0x100, 3)}, {Int(0xFFFFFF, 3)}}},
      {"plain_binary", Plain(2, kKeyBinary), {{Int(0, 2)}, {Int(0x00FF, 2)}, {Int(0x0100, 2)}, {Int(0xFFFF, 2)}}},
      {"timestamp", Ext(kTimestamp, 8),
       {{Int(0, 8)}, {Int(1, 8)}, {Int(int64_t{1} << 32, 8)}, {LittleEndian(~uint64_t{0}, 8)}}},
      {"logical1", Ext(kLogical, 1), {{Int(0, 1)}, {Int(1, 1)}, {Int(0xFF, 1)}}},
      {"logical2", Ext(kLogical, 2), {{Int(0, 2)}, {Int(1, 2)}, {Int(0x100, 2)}}},
      {"bit", Ext(kBit, 1), {{Int(0, 1)}, {Int(1, 1)}, {Int(0x80, 1)}}},
      {"date", Ext(kDate, 4),
       {{Date(0, 0, 0)}, {Date(31, 12, 1999)}, {Date(1, 1, 2000)}, {Date(2, 1, 2000)},
        {Date(1, 2, 2000)}, {Date(28, 2, 2000)}, {Date(1, 1, 2001)}, {Date(1, 1, 2256)}}},
      {"time", Ext(kTime, 4),
       {{Time(0, 0, 0, 0)}, {Time(0, 0, 0, 1)}, {Time(0, 0, 1, 0)}, {Time(0, 59, 59, 99)},
        {Time(1, 0, 0, 0)}, {Time(23, 59, 59, 99)}}},
      {"float4", Ext(kFloat, 4),
       {{Float4(-INFINITY)}, {Float4(-1e30f)}, {Float4(-2)}, {Float4(-1)}, {Float4(-0.5f)},
        {Float4(-1e-40f)},  // denormal
        {Float4(-0.0f), Float4(0.0f)},
        {Float4(1e-40f)}, {Float4(0.5f)}, {Float4(1)}, {Float4(1.5f)}, {Float4(2)}, {Float4(1e30f)},
        {Float4(INFINITY)}}},
      {"float8", Ext(kFloat, 8),
       {{Float8(-INFINITY)}, {Float8(-1e300)}, {Float8(-1)}, {Float8(-1e-300)},
        {Float8(-0.0), Float8(0.0)},
        {Float8(1e-300)}, {Float8(1)}, {Float8(1.0000000001)}, {Float8(1e300)}, {Float8(INFINITY)}}},
      {"bfloat4", Ext(kBfloat, 4),
       {{Bfloat(-1e30, 4)}, {Bfloat(-100, 4)}, {Bfloat(-1, 4)}, {Bfloat(-0.75, 4)}, {Bfloat(-0.5, 4)},
        // exponent 0 is zero whatever the other bytes say, negative sign included
        {Bfloat(0, 4), Bytes({0x12, 0x34, 0x56, 0}), Bytes({0, 0, 0x80, 0})},
        {Bfloat(1e-30, 4)}, {Bfloat(0.25, 4)}, {Bfloat(0.5, 4)}, {Bfloat(0.75, 4)}, {Bfloat(1, 4)},
        {Bfloat(3, 4)}, {Bfloat(1000, 4)}, {Bfloat(1e30, 4)}}},
      {"bfloat8", Ext(kBfloat, 8),
       {{Bfloat(-1e30, 8)}, {Bfloat(-1.0000001, 8)}, {Bfloat(-1, 8)}, {Bfloat(0, 8)},
        {Bfloat(1, 8)}, {Bfloat(1.0000001, 8)}, {Bfloat(1e30, 8)}}},
      {"decimal3", Ext(kDecimal, 3),
       {{Packed("99999", 0xD, 3)}, {Packed("12345", 0xD, 3)}, {Packed("100", 0xB, 3)},
        {Packed("99", 0xD, 3)}, {Packed("1", 0xD, 3)},
        {Packed("0", 0xD, 3), Packed("0", 0xC, 3), Packed("0", 0xF, 3)},
        {Packed("1", 0xC, 3), Packed("1", 0xF, 3), Packed("1", 0xA, 3), Packed("1", 0xE, 3)},
        {Packed("99", 0xC, 3)}, {Packed("100", 0xF, 3)}, {Packed("12345", 0xC, 3)},
        {Packed("99999", 0xC, 3)}}},
      {"money", Ext(kMoney, 4),
       {{Packed("1234567", 0xD, 4)}, {Packed("10", 0xD, 4)}, {Packed("0", 0xC, 4)},
        {Packed("10", 0xC, 4)}, {Packed("1234567", 0xC, 4)}}},
      {"numeric", Ext(kNumeric, 5),
       {{"9999R"}, {"0010}"}, {"0001}"}, {"0000J"},
        {"00000", "0000{", "0000}"},
        {"0000A", "00001"}, {"0000I", "00009"}, {"0010{", "00100"}, {"9999I", "99999"}}},
      {"numeric_sts", Ext(kNumericSTS, 5),
       {{"1234-"}, {"0010-"}, {"0001-"}, {"0000+", "0000-"}, {"0001+"}, {"0010+"}, {"1234+"}}},
      {"numeric_sa", Ext(kNumericSA, 5),
       {{"-1234", "0123t"}, {"-0010", "0001p"}, {"-0001", "0000q"},
        {"+0000", "-0000", "0000p", "00000"},
        {"+0001", "00001"}, {"+1234", "01234"}}},
  };
}

// The case name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Types, KeyOrder, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// ---- whole keys ----

// Record layout for the multi-segment tests: a 4-byte text field at offset 2, an integer
// at offset 8.
constexpr size_t kRecordLength = 12;

std::string Record(const std::string& text, int16_t number) {
  std::string r(kRecordLength, '#');
  // The text must be exactly 4 bytes, or the record changes length.
  r.replace(2, 4, text);
  r.replace(8, 2, Int(number, 2));
  return r;
}

// Position 3 reads offset 2 and position 9 reads offset 8, matching Record. Only the text segment
// carries kKeySegmented; the integer segment does not.
KeyDef TextThenInteger(uint8_t textType, uint16_t textFlags = 0) {
  SegmentSpec text = Ext(textType, 4, textFlags | kKeySegmented);
  text.position = 3;
  SegmentSpec number = Ext(kInteger, 2);
  number.position = 9;
  return KeyDef{{text, number}};
}

// Every record given here must be long enough, so a refusal counts as a failure.
std::string RecordImage(const KeyDef& key, const std::string& record) {
  std::string out;
  EXPECT_TRUE(RecordKeyImage(key, reinterpret_cast<const uint8_t*>(record.data()),
                             record.size(), out));
  return out;
}

struct MultiCase {
  uint8_t textType;
  uint16_t textFlags;
  // Records in ascending key order; the text field's bytes after its text are noise that
  // must not take part.
  std::vector<std::string> ordered;
};

// The text segment's image must not let the integer's bytes compare inside it. For example, with
// zstring, "ab\0z" with 7 and "ab\0a" with 9 have equal texts, so 7 < 9 decides; "abcd" with -100
// then sorts above both.
TEST(KeyImage, SegmentsCompareInTurnWhateverTheFirstSegmentsLength) {
  using S = std::string;
  const std::vector<MultiCase> cases = {
      {kZstring, 0,
       {Record(S("ab\0z", 4), 7), Record(S("ab\0a", 4), 9), Record("abcd", -100),
        Record(S("b\0\0\0", 4), -5)}},
      {kLstring, 0,
       {Record(S("\x02" "abz", 4), -1), Record(S("\x02" "aba", 4), 3), Record("\x03" "ab\x01", -9),
        Record("\x01" "bzz", -9)}},
      {kLvar, 0,
       {Record(S("\x01\0" "az", 4), -1), Record(S("\x01\0" "aa", 4), 3), Record(S("\x02\0" "aa", 4), -3)}},
      // descending first segment: longer texts with the same beginning come first
      {kZstring, kKeyDescending,
       {Record("abcd", 5), Record(S("ab\0z", 4), -3), Record(S("ab\0a", 4), 2),
        Record(S("a\0\0\0", 4), -100)}},
      {kLstring, kKeyDescending | kKeyCaseInsensitive,
       {Record(S("\x02" "BA", 4), 1), Record(S("\x02" "ab", 4), -1), Record(S("\x02" "AB", 4), 0),
        Record(S("\x01" "az", 4), 5)}},
  };
  for (const MultiCase& c : cases) {
    const KeyDef key = TextThenInteger(c.textType, c.textFlags);
    for (size_t i = 1; i < c.ordered.size(); ++i) {
      SCOPED_TRACE("type " + std::to_string(c.textType) + " records " + Hex(c.ordered[i - 1]) +
                   "/ " + Hex(c.ordered[i]));
      // Only neighbouring records are compared; the ordering of all records follows from these
      // pairs.
      EXPECT_LT(RecordImage(key, c.ordered[i - 1]), RecordImage(key, c.ordered[i]));
    }
  }
}

// The images of whole numbers are their bytes most significant first (the sign bit of a
// signed one turned round), at every width, appended after what the string held.
TEST(KeyImage, NumbersAreMostSignificantByteFirst) {
  // Int(0x1234, 2) is stored as 34 12 and imaged as 92 34: the bytes are reversed and the top bit
  // flipped, since 0x12 ^ 0x80 is 0x92. Unsigned types and timestamps reverse the bytes without
  // flipping.
  struct Case {
    uint8_t type;
    uint16_t length;
    std::string value;
    std::string image;
  } cases[] = {
      {kInteger, 1, Int(-2, 1), Bytes({0x7E})},
      {kInteger, 2, Int(0x1234, 2), Bytes({0x92, 0x34})},
      {kAutoIncrement, 4, Int(0x01020304, 4), Bytes({0x81, 0x02, 0x03, 0x04})},
      {kInteger, 4, Int(-1, 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
      {kInteger, 8, Int(0x0102030405060708, 8), Bytes({0x81, 2, 3, 4, 5, 6, 7, 8})},
      {kUnsignedBinary, 2, Int(0xA1B2, 2), Bytes({0xA1, 0xB2})},
      {kUnsignedBinary, 3, Int(0x0A0B0C, 3), Bytes({0x0A, 0x0B, 0x0C})},
      {kUnsignedBinary, 4, Int(0xF1F2F3F4, 4), Bytes({0xF1, 0xF2, 0xF3, 0xF4})},
      {kUnsignedBinary, 6, Int(0x010203040506, 6), Bytes({1, 2, 3, 4, 5, 6})},
      {kTimestamp, 8, Int(0x1122334455667788, 8), Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
      {kCurrency, 8, Int(-2, 8), Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.value));
    EXPECT_EQ(Hex(Image(Ext(c.type, c.length), c.value)), Hex(c.image));
    // A second pass with "ab" already in the string checks that the image is appended after it.
    std::string out = "ab";
    AppendSegmentImage(Ext(c.type, c.length), reinterpret_cast<const uint8_t*>(c.value.data()), out);
    EXPECT_EQ(Hex(out), Hex("ab" + c.image));
  }
}

TEST(KeyImage, BufferImageMatchesRecordImage) {
  const KeyDef key = TextThenInteger(kLstring, kKeyCaseInsensitive);
  const std::string record = Record("\x02" "Abz", -300);
  uint8_t keyBuffer[6];
  // ExtractKeyValue copies the segments' raw bytes, 4 + 2, into one contiguous key buffer.
  ASSERT_EQ(ExtractKeyValue(key, reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                            keyBuffer, sizeof keyBuffer),
            6u);
  std::string fromBuffer;
  // Read back as a key buffer, those bytes must give the same image that RecordKeyImage builds
  // from the record.
  ASSERT_TRUE(BufferKeyImage(key, keyBuffer, sizeof keyBuffer, fromBuffer));
  EXPECT_EQ(fromBuffer, RecordImage(key, record));
  // The image replaces what the string held.
  std::string reused = "stale";
  ASSERT_TRUE(BufferKeyImage(key, keyBuffer, sizeof keyBuffer, reused));
  EXPECT_EQ(reused, fromBuffer);
}

TEST(KeyImage, ShortRecordOrBufferIsRefused) {
  const KeyDef key = TextThenInteger(kString);  // needs bytes 3..6 and 9..10
  const std::string record(kRecordLength, 'x');
  const auto* r = reinterpret_cast<const uint8_t*>(record.data());
  std::string out = "stale";
  // A length of 10 is just enough, since the integer ends at byte 10; a length of 9 cuts it.
  EXPECT_TRUE(RecordKeyImage(key, r, 10, out));
  EXPECT_FALSE(RecordKeyImage(key, r, 9, out));
  // A refused record leaves the output empty, not stale.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(RecordKeyImage(key, r, 0, out));

  // The key length is the sum of the segment lengths, 4 + 2, and a buffer must hold all of it.
  EXPECT_EQ(key.keyLength(), 6u);
  EXPECT_TRUE(BufferKeyImage(key, r, 6, out));
  EXPECT_FALSE(BufferKeyImage(key, r, 5, out));

  // Position 0 cannot name any byte, so both calls refuse it; ExtractKeyValue reports 0 without
  // touching its null buffer.
  KeyDef zeroPosition{{Plain(2)}};
  zeroPosition.segments[0].position = 0;
  EXPECT_FALSE(RecordKeyImage(zeroPosition, r, record.size(), out));
  EXPECT_EQ(ExtractKeyValue(zeroPosition, r, record.size(), nullptr, 0), 0u);
}

// Two records with the same bytes in every segment have the same entry: an update makes
// and compares the images of the keys whose bytes changed only.
TEST(KeyImage, SameKeyBytesOnlyWhereTheEntriesAgree) {
  using S = std::string;
  // SameKeyBytes compares the segments' raw bytes, not their images.
  const KeyDef key = TextThenInteger(kZstring);  // bytes 3..6 and 9..10
  const std::string base = Record(S("ab\0z", 4), 7);
  std::string outside = base;  // bytes 1, 7 and 12 belong to no segment
  outside[0] = outside[6] = outside[11] = 'Q';
  std::string pastZero = base;  // the text ends at its zero, the segment does not
  // Offset 5 is the last text byte, after the zero. The images would agree, but the bytes differ,
  // so SameKeyBytes reports a difference.
  pastZero[5] = 'y';
  std::string number = base;
  // Flips the low bit of the integer's low byte, at offset 8.
  number[8] ^= 1;
  struct Case {
    const char* what;
    const std::string& other;
    // The length given for each record may differ; a record too short for a segment differs from
    // one that holds it, while two that are both too short count as the same.
    size_t length, otherLength;
    bool same;
  };
  const Case cases[] = {
      {"the same record", base, kRecordLength, kRecordLength, true},
      {"bytes of no segment", outside, kRecordLength, kRecordLength, true},
      {"a text byte past its zero", pastZero, kRecordLength, kRecordLength, false},
      {"the number", number, kRecordLength, kRecordLength, false},
      {"one too short for the number", base, kRecordLength, 9, false},
      {"both too short", number, 9, 9, true},
      {"both just long enough", base, 10, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* a = reinterpret_cast<const uint8_t*>(base.data());
    const auto* b = reinterpret_cast<const uint8_t*>(c.other.data());
    EXPECT_EQ(SameKeyBytes(key, a, c.length, b, c.otherLength), c.same);
    // Swapping the arguments must give the same answer.
    EXPECT_EQ(SameKeyBytes(key, b, c.otherLength, a, c.length), c.same);
    std::string imageA, imageB;
    const bool hasA = RecordKeyImage(key, a, c.length, imageA);
    const bool hasB = RecordKeyImage(key, b, c.otherLength, imageB);
    // Only one direction is required: equal key bytes imply equal images, but images may agree
    // where the bytes differ.
    if (c.same) {
      EXPECT_EQ(hasA, hasB);
      EXPECT_EQ(imageA, imageB);
    }
  }
}

TEST(KeyImage, ExtractKeyValueNeverWritesPastCapacity) {
  const KeyDef key = TextThenInteger(kString);
  // The record stores 0x0102 as 02 01, and ExtractKeyValue copies those raw bytes, not the image.
  const std::string record = Record("WXYZ", 0x0102);
  const auto* r = reinterpret_cast<const uint8_t*>(record.data());
  struct Row {
    size_t capacity;
    size_t recordLength;
    std::string expected;
  };
  // A capacity smaller than the key cuts it mid-segment: capacity 5 keeps only the integer's first
  // byte.
  const std::vector<Row> rows = {
      {6, kRecordLength, "WXYZ\x02\x01"},
      {10, kRecordLength, "WXYZ\x02\x01"},
      {5, kRecordLength, "WXYZ\x02"},
      {3, kRecordLength, "WXY"},
      {0, kRecordLength, ""},
      {6, 9, ""},  // record too short for the second segment
  };
  for (const Row& row : rows) {
    // Prefilled with EE so that any write past the returned count shows up in the second check.
    std::string buffer(16, '\xEE');
    const size_t n = ExtractKeyValue(key, r, row.recordLength,
                                     reinterpret_cast<uint8_t*>(buffer.data()), row.capacity);
    SCOPED_TRACE("capacity " + std::to_string(row.capacity));
    EXPECT_EQ(buffer.substr(0, n), row.expected);
    EXPECT_EQ(buffer.substr(n), std::string(16 - n, '\xEE'));
  }
}

TEST(KeyImage, NullKeyNeedsEverySegmentNull) {
  KeyDef key = TextThenInteger(kString, kKeyNull);
  // The text segment is null when all four of its bytes are spaces, and the integer segment when
  // both of its bytes are 0.
  key.segments[0].nullValue = ' ';
  key.segments[1].nullValue = 0;
  key.segments[1].flags |= kKeyNull;
  struct Row {
    std::string record;
    size_t length;
    bool isNull;
  };
  // 256 is stored as 00 01, so one integer byte is not the null value and the key is not null.
  const std::vector<Row> rows = {
      {Record("    ", 0), kRecordLength, true},
      {Record("   a", 0), kRecordLength, false},
      {Record("    ", 256), kRecordLength, false},
      {Record("    ", 0), 9, false},  // too short to hold the key: not a null key either
  };
  for (const Row& row : rows)
    EXPECT_EQ(IsNullKey(key, reinterpret_cast<const uint8_t*>(row.record.data()), row.length),
              row.isNull)
        << Hex(row.record);

  // With the flag cleared on the first segment the key is never null, even though the second
  // segment keeps its flag.
  key.segments[0].flags &= ~kKeyNull;  // the flag lives on the key's first segment
  const std::string blank = Record("    ", 0);
  EXPECT_FALSE(IsNullKey(key, reinterpret_cast<const uint8_t*>(blank.data()), blank.size()));
}

TEST(KeyImage, AppendKeepsWhatTheStringHeld) {
  // 5 in two bytes is 05 00, and its image 80 05 follows "prefix" unchanged.
  std::string out = "prefix";
  const std::string value = Int(5, 2);
  AppendSegmentImage(Ext(kInteger, 2), reinterpret_cast<const uint8_t*>(value.data()), out);
  EXPECT_EQ(out, std::string("prefix") + Bytes({0x80, 0x05}));
}

}  // namespace
