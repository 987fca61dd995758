// Typed comparison: values order by what they mean.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dataset/core/BseCompare.h"

namespace {

// Copies the object representation of v, so each operand carries the host's byte order; for
// example, Bytes<int32_t>(256) and Bytes<int32_t>(255) differ in their lowest bytes first, which
// is why "date by number" and "int64 high byte" can only pass if values are compared as numbers
// rather than as bytes.
template <class T>
std::vector<uint8_t> Bytes(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// One call of CompareTypedValues: the field type, the length passed to it, whether case is
// ignored, both operands, and the sign of the result expected.
struct Case {
  const char* what;
  uint16_t type;
  uint16_t length;
  bool caseless;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  int32_t expected;
};

// Zero-pads to size and cuts a longer string at size. strlen stops at an embedded zero, so
// Text("ab\0x", 8) copies only "ab".
std::vector<uint8_t> Text(const char* s, size_t size) {
  std::vector<uint8_t> b(size, 0);
  std::memcpy(b.data(), s, std::min(size, std::strlen(s)));
  return b;
}

}  // namespace

TEST(CompareTypedValues, OrdersByValue) {
  const std::vector<Case> cases = {
      {"string", fldZSTRING, 8, false, Text("abc", 8), Text("abd", 8), -1},
      {"string ends at zero", fldZSTRING, 8, false, Text("ab\0x", 8), Text("ab\0y", 8), 0},
      {"string case", fldZSTRING, 8, false, Text("ABC", 8), Text("abc", 8), -1},
      {"string caseless", fldZSTRING, 8, true, Text("ABC", 8), Text("abc", 8), 0},
      {"string within length", fldZSTRING, 2, false, Text("abX", 8), Text("abY", 8), 0},
      {"bool false < true", fldBOOL, 2, false, Bytes<int16_t>(0), Bytes<int16_t>(-1), -1},
      {"bool true > false", fldBOOL, 4, false, Bytes<int32_t>(-1), Bytes<int32_t>(0), 1},
      {"bool both true", fldBOOL, 2, false, Bytes<int16_t>(1), Bytes<int16_t>(-1), 0},
      {"bool odd width", fldBOOL, 3, false, Bytes<int32_t>(0), Bytes<int32_t>(1), 0},
      {"int16", fldINT16, 2, false, Bytes<int16_t>(-2), Bytes<int16_t>(1), -1},
      {"int8", fldINT16, 1, false, Bytes<int8_t>(-1), Bytes<int8_t>(1), -1},
      {"uint16", fldUINT16, 2, false, Bytes<uint16_t>(0xFFFF), Bytes<uint16_t>(1), 1},
      {"int32", fldINT32, 4, false, Bytes<int32_t>(256), Bytes<int32_t>(1), 1},
      {"uint32", fldUINT32, 4, false, Bytes<uint32_t>(0x80000000u), Bytes<uint32_t>(1), 1},
      {"date", fldDATE, 4, false, Bytes<int32_t>(740000), Bytes<int32_t>(739999), 1},
      {"date by number", fldDATE, 4, false, Bytes<int32_t>(256), Bytes<int32_t>(255), 1},
      {"time", fldTIME, 4, false, Bytes<int32_t>(3600000), Bytes<int32_t>(86399999), -1},
      {"float", fldFLOAT, 8, false, Bytes<double>(-1.5), Bytes<double>(-1.25), -1},
      {"time stamp", fldTIMESTAMP, 8, false, Bytes<double>(6.4e13), Bytes<double>(6.3e13), 1},
      {"int64", fldINT64, 8, false, Bytes<int64_t>(-1), Bytes<int64_t>(1), -1},
      {"int64 high byte", fldINT64, 8, false, Bytes<int64_t>(1LL << 40), Bytes<int64_t>(255), 1},
      {"uint64", fldUINT64, 8, false, Bytes<uint64_t>(~0ull), Bytes<uint64_t>(1), 1},
      {"bytes", fldBYTES, 2, false, {0x01, 0xFF}, {0x02, 0x00}, -1},
      {"partial int32 as bytes", fldINT32, 1, false, Bytes<int32_t>(2), Bytes<int32_t>(1), 1},
  };
  // EXPECT_EQ keeps going after a mismatch and streams the case's name, so one run reports every
  // failing case by name.
  for (const Case& c : cases)
    EXPECT_EQ(CompareTypedValues(c.type, c.length, c.caseless, c.first.data(), c.second.data()),
              c.expected)
        << c.what;
}
