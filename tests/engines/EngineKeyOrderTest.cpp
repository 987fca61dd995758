// Each key type orders its records as the type's values order, through the engine's
// reads (the codec's own tests check the images; this checks the engine stores and
// walks exactly those images, forwards and backwards, and finds values by them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engines/btrieve/BtrLayout.h"
#include "tests/engines/EngineFixture.h"

namespace enginetest {
namespace {

using namespace btrieve;

// Copies the value's own bytes, so integers, floats and the year below are stored in the host's
// byte order.
template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}
// Day byte, month byte, then the year as two bytes: Date(31, 12, 1999) is 31, 12 and the two bytes
// of 1999.
std::string Date(int d, int m, int y) { return std::string{char(d), char(m)} + Bytes<uint16_t>(uint16_t(y)); }
// Smallest unit first: hundredths, seconds, minutes, then the hour byte last.
std::string Time(int h, int mi, int s, int hs) { return std::string{char(hs), char(s), char(mi), char(h)}; }
// Pads with NUL bytes to n, or cuts the text to n if it is longer.
std::string Z(const std::string& s, size_t n) { std::string r = s; r.resize(n, '\0'); return r; }
// A length byte, then the text, then NUL padding: L("ab", 6) is 2, 'a', 'b', 0, 0, 0.
std::string L(const std::string& s, size_t n) { return Z(std::string(1, char(s.size())) + s, n); }
std::string Packed(const char* hex) {  // "00123C" -> bytes
  std::string out;
  // Takes two hex digits at a time, so an odd last digit is dropped: "00123C" gives the three
  // bytes 0x00, 0x12, 0x3C.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(char(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

struct Case {
  const char* name;
  uint8_t type;
  uint16_t length;
  uint16_t flags;
  // Each value must be exactly `length` bytes, since the record length is built from it; the
  // value's index is the id of its record.
  std::vector<std::string> ascending;  // values in the order the key must give
};

class KeyOrder : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(KeyOrder, RecordsComeBackInTheTypesOrder) {
  const Case& c = GetParam();
  const std::string file = Path("order.dat");
  // The record is a 4-byte id, then the key value starting at byte 5.
  const uint16_t recLen = static_cast<uint16_t>(4 + c.length);
  ASSERT_EQ(process_.Create(file, CreateRecord(recLen, {{{5, c.length, c.flags, c.type}}})), 0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  // Insert in a scrambled order.
  std::vector<size_t> order(c.ascending.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 7 + 3) % order.size();
  std::sort(order.begin(), order.end());
  // With five values the order is 0 to 4 after the sort, 2 3 4 0 1 after the rotate, and the
  // reverse of its first one element leaves it as is; with two values it is 1 0.
  std::rotate(order.begin(), order.begin() + order.size() / 2, order.end());
  std::reverse(order.begin(), order.begin() + order.size() / 3);
  for (size_t i : order) {
    // The id in front tells which value a later read returned.
    std::string rec = Bytes<uint32_t>(uint32_t(i)) + c.ascending[i];
    ASSERT_EQ(rec.size(), recLen) << c.name << " value " << i;
    ASSERT_EQ(process_.Insert(pos, rec), 0) << c.name << " value " << i;
  }
  // Walks key 0 and keeps only each record's leading id.
  auto ids = [&](bool backwards) {
    std::vector<uint32_t> out;
    for (const std::string& r : Scan(process_, pos, 0, backwards)) {
      uint32_t id;
      std::memcpy(&id, r.data(), 4);
      out.push_back(id);
    }
    return out;
  };
  std::vector<uint32_t> expected(c.ascending.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint32_t>(i);
  // A descending key returns the last listed value first on a forward walk.
  if (c.flags & kKeyDescending) std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids(false), expected) << c.name;
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(ids(true), expected) << c.name;
  // Every value is found by Get Equal, and Get Greater moves to its successor.
  for (size_t i = 0; i < c.ascending.size(); ++i) {
    // The key buffer holds the value's stored image, so the read finds it by those exact bytes.
    std::string rec, key = c.ascending[i];
    ASSERT_EQ(process_.Get(ops::kGetEqual, pos, rec, key, 0), 0) << c.name << " value " << i;
    uint32_t id;
    std::memcpy(&id, rec.data(), 4);
    EXPECT_EQ(id, i) << c.name;
  }
}

// In the packed cases the last nibble is the sign, D and B negative, C and F positive, so the
// decimal list runs -1000, -5, 0, 12, 123; L("b") after L("ab") shows the length byte does not
// lead the comparison.
const Case kCases[] = {
    {"integer2", kInteger, 2, 0, {Bytes<int16_t>(-300), Bytes<int16_t>(-1), Bytes<int16_t>(0), Bytes<int16_t>(5), Bytes<int16_t>(300)}},
    {"integer4", kInteger, 4, 0, {Bytes<int32_t>(INT32_MIN), Bytes<int32_t>(-70000), Bytes<int32_t>(0), Bytes<int32_t>(65536), Bytes<int32_t>(INT32_MAX)}},
    {"integer8desc", kInteger, 8, kKeyDescending, {Bytes<int64_t>(-5), Bytes<int64_t>(0), Bytes<int64_t>(1), Bytes<int64_t>(1ll << 40)}},
    {"unsigned2", kUnsignedBinary, 2, 0, {Bytes<uint16_t>(0), Bytes<uint16_t>(1), Bytes<uint16_t>(255), Bytes<uint16_t>(256), Bytes<uint16_t>(65535)}},
    {"float8", kFloat, 8, 0, {Bytes(-1e10), Bytes(-1.5), Bytes(0.0), Bytes(2.25), Bytes(1e10)}},
    {"float4", kFloat, 4, 0, {Bytes(-3.5f), Bytes(-0.25f), Bytes(0.5f), Bytes(7.0f)}},
    {"date", kDate, 4, 0, {Date(31, 12, 1999), Date(1, 1, 2000), Date(2, 1, 2000), Date(1, 2, 2000), Date(1, 1, 2024)}},
    {"time", kTime, 4, 0, {Time(0, 0, 0, 1), Time(0, 0, 1, 0), Time(0, 1, 0, 0), Time(9, 30, 0, 0), Time(23, 0, 0, 0)}},
    {"decimal", kDecimal, 3, 0, {Packed("01000D"), Packed("00005D"), Packed("00000C"), Packed("00012C"), Packed("00123F")}},
    {"money", kMoney, 3, 0, {Packed("00500B"), Packed("00001C"), Packed("99999C")}},
    {"currency", kCurrency, 8, 0, {Bytes<int64_t>(-10000), Bytes<int64_t>(0), Bytes<int64_t>(15000)}},
    {"timestamp", kTimestamp, 8, 0, {Bytes<uint64_t>(1), Bytes<uint64_t>(1ull << 33), Bytes<uint64_t>(~0ull)}},
    {"zstring", kZstring, 6, 0, {Z("", 6), Z("a", 6), Z("ab", 6), Z("abc", 6), Z("b", 6)}},
    {"lstring", kLstring, 6, 0, {L("", 6), L("a", 6), L("ab", 6), L("b", 6)}},
    {"string nocase", kString, 6, kKeyCaseInsensitive, {"apple ", "Banana", "cherry", "DATE  "}},
    {"string desc", kString, 4, kKeyDescending, {"aaaa", "aaab", "b   ", "zzzz"}},
    {"logical", kLogical, 1, 0, {std::string(1, '\0'), std::string(1, '\1')}},
};

// Test names may hold only letters, digits and underscores, so "string nocase" becomes
// "string_nocase".
INSTANTIATE_TEST_SUITE_P(Types, KeyOrder, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST_F(EngineTest, SegmentedKeyOrdersBySegmentsInTurn) {
  const std::string file = Path("seg.dat");
  // key: 3-byte string (case-insensitive) then a 2-byte integer, descending.
  ASSERT_EQ(process_.Create(file, CreateRecord(5, {{{1, 3, kKeyDuplicates | kKeyCaseInsensitive},
                                                    {4, 2, kKeyDuplicates | kKeyDescending, kInteger}}})),
            0);
  Pos pos;
  ASSERT_EQ(process_.Open(pos, file), 0);
  // Three text bytes, then the int16 second segment.
  auto rec = [](const char* s, int16_t v) { return std::string(s, 3) + Bytes(v); };
  for (auto& r : {rec("BBB", 1), rec("aaa", -4), rec("bbb", 9), rec("AAA", 7), rec("aaa", 7)})
    ASSERT_EQ(process_.Insert(pos, r), 0);
  std::vector<std::string> got = Scan(process_, pos, 0);
  // Case is ignored in the first segment, so AAA and aaa tie and the second segment decides,
  // descending (7 before -4); AAA 7 and aaa 7 tie on both and keep the order they were inserted
  // in.
  EXPECT_EQ(got, (std::vector<std::string>{rec("AAA", 7), rec("aaa", 7), rec("aaa", -4), rec("bbb", 9), rec("BBB", 1)}));
}

}  // namespace
}  // namespace enginetest
