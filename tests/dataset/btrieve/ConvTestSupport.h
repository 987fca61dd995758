// Shared pieces of the codec tests: byte images from hex, logical values as bytes, and a
// fixture that restores the process-wide "Fields" flags and time-zone bias.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binding/BtrErrs.h"
#include "dataset/btrieve/BtrConv.h"
#include "tests/binding/EngineErrorsOf.h"

using Bytes = std::vector<uint8_t>;

// "0C 0C EA 07" or "0c0cea07".
inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

template <class T>
Bytes Value(T v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

inline Bytes D(double v) { return Value(v); }
inline Bytes I16(int16_t v) { return Value(v); }
inline Bytes U16(uint16_t v) { return Value(v); }
inline Bytes I32(int32_t v) { return Value(v); }
inline Bytes I64(int64_t v) { return Value(v); }
// A zero-terminated logical string.
inline Bytes Z(const std::string& text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// One conversion: the Btrieve image and the logical value it stands for.
struct CodecCase {
  const char* name;
  uint16_t type;
  uint16_t length;
  int16_t decimals;
  Bytes btrieve;
  Bytes logical;
  bool writable = true;  // false: the image is one the codec reads but never writes
};

inline std::ostream& operator<<(std::ostream& os, const CodecCase& c) { return os << c.name; }

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 16;

// A buffer with guard bytes on both sides, to see that nothing is written outside.
struct Guarded {
  explicit Guarded(size_t size, uint8_t fill = 0) : bytes(size + 2 * kGuardSize, kGuard) {
    std::memset(data(), fill, size);
    this->size = size;
  }
  uint8_t* data() { return bytes.data() + kGuardSize; }
  Bytes Inner() const {
    return Bytes(bytes.begin() + kGuardSize, bytes.begin() + kGuardSize + size);
  }
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardSize; ++i)
      if (bytes[i] != kGuard || bytes[kGuardSize + size + i] != kGuard) return false;
    return true;
  }
  Bytes bytes;
  size_t size;
};

// Reads a case's Btrieve image; the logical buffer is as large as any logical value.
inline Bytes ReadCase(const CodecCase& c, int16_t& blank, size_t logicalSize) {
  Guarded out(std::max<size_t>(logicalSize, 8), 0xEE);
  ReadBtrieveValue(c.type, c.length, c.decimals, blank, out.data(), c.btrieve.data(),
                   c.length);
  EXPECT_TRUE(out.GuardsIntact()) << c.name;
  Bytes inner = out.Inner();
  inner.resize(logicalSize);
  return inner;
}

inline Bytes WriteCase(const CodecCase& c) {
  Guarded out(c.length, 0xEE);
  Bytes source = c.logical;
  source.resize(std::max<size_t>(source.size(), 8), 0);
  WriteBtrieveValue(c.type, c.length, c.decimals, out.data(), source.data());
  EXPECT_TRUE(out.GuardsIntact()) << c.name;
  return out.Inner();
}

// The status of the failure a call raises, 0 when it raises none.
using test_support::StatusOf;

class ConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BtrFieldFlags = TBtrFieldFlags{};
    savedBias_ = TimeZoneBias;
    TimeZoneBias = 0;
  }
  void TearDown() override {
    BtrFieldFlags = TBtrFieldFlags{};
    TimeZoneBias = savedBias_;
  }

 private:
  int32_t savedBias_ = 0;
};

// One conversion each way: the test is defined once (BtrConvTest.cpp) and each table of
// cases instantiates it.
class CodecTest : public ConvTest, public ::testing::WithParamInterface<CodecCase> {};

inline std::string CaseName(const ::testing::TestParamInfo<CodecCase>& info) {
  return info.param.name;
}

// What reading an all-zero field leaves in the logical buffer.
enum class BlankRead { Untouched, ZeroNumber, ZeroInteger, EmptyText };

struct BlankCase {
  const char* name;
  uint16_t type;
  uint16_t length;
  int16_t blank;  // the flag the read reports
  BlankRead value;
};

inline std::ostream& operator<<(std::ostream& os, const BlankCase& c) { return os << c.name; }

class BlankTest : public ConvTest, public ::testing::WithParamInterface<BlankCase> {};

inline std::string BlankCaseName(const ::testing::TestParamInfo<BlankCase>& info) {
  return info.param.name;
}

// Writes the value and reads it back through the same field.
template <class T>
T RoundTrip(uint16_t type, uint16_t length, int16_t decimals, T value) {
  uint8_t field[64] = {};
  T back{};
  int16_t blank = 0;
  WriteBtrieveValue(type, length, decimals, field, &value);
  ReadBtrieveValue(type, length, decimals, blank, &back, field, length);
  return back;
}
