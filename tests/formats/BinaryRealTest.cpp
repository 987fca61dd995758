/*
 * Checks a codec for binary real numbers in three layouts against known byte images. Each image
 * must read to its value, and each value must write back to the same bytes. Values a layout cannot
 * hold are refused and leave zero bytes. Zero exponents, magnitudes below the range and the
 * eight-byte form's rounding are pinned down separately.
 */
#include "formats/BinaryReal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One known image: the layout's size bytes that stand for exactly this value.
struct RealCase {
  binaryreal::Layout layout;
  double value;
  Bytes image;
};

TEST(BinaryReal, KnownImagesReadAndWriteBothWays) {
  // In the four- and eight-byte images the exponent is the last byte and the sign is the high bit
  // of the byte before it. For example, 10.0 is 0.101 binary times 2^4, so the exponent is 0x80 +
  // 4 = 0x84, and the mantissa bits 01 after the leading one give 0x20. The six-byte form puts the
  // exponent first and the sign in the last byte, so -3.0 is 0x82 with 0x80 | 0x40.
  const RealCase cases[] = {
      {binaryreal::kSingle, 1.5, {0x00, 0x00, 0x40, 0x81}},
      {binaryreal::kSingle, -1.0, {0x00, 0x00, 0x80, 0x81}},
      {binaryreal::kSingle, 10.0, {0x00, 0x00, 0x20, 0x84}},
      {binaryreal::kDouble, -2.0, {0, 0, 0, 0, 0, 0, 0x80, 0x82}},
      {binaryreal::kDouble, 0.5, {0, 0, 0, 0, 0, 0, 0x00, 0x80}},
      {binaryreal::kReal48, 1.0, {0x81, 0, 0, 0, 0, 0x00}},
      {binaryreal::kReal48, -3.0, {0x82, 0, 0, 0, 0, 0xC0}},
      {binaryreal::kDouble, 0.0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(binaryreal::Read(c.image.data(), c.layout), c.value) << c.value;
    // Filled with 0xEE so that any byte Write leaves untouched fails the comparison.
    Bytes written(c.layout.size, 0xEE);
    ASSERT_TRUE(binaryreal::Write(c.value, c.layout, written.data())) << c.value;
    EXPECT_EQ(written, c.image) << c.value;
  }
}

TEST(BinaryReal, AnExponentOfZeroIsZeroWhateverTheMantissa) {
  // Every mantissa bit is set, yet the zero exponent byte alone makes the value zero.
  const Bytes image = {0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(binaryreal::Read(image.data(), binaryreal::kSingle), 0.0);
}

TEST(BinaryReal, ValuesOutsideTheFormAreRefusedAndLeaveZeroBytes) {
  const struct {
    binaryreal::Layout layout;
    double value;
  } cases[] = {
      {binaryreal::kSingle, std::numeric_limits<double>::infinity()},
      {binaryreal::kSingle, std::numeric_limits<double>::quiet_NaN()},
      {binaryreal::kSingle, 1e39},
      {binaryreal::kSingle, std::ldexp(1.0, 127)},
      {binaryreal::kDouble, std::ldexp(1.0, 127)},
      {binaryreal::kReal48, -std::ldexp(1.0, 200)},
  };
  for (const auto& c : cases) {
    Bytes written(c.layout.size, 0xEE);
    EXPECT_FALSE(binaryreal::Write(c.value, c.layout, written.data())) << c.value;
    EXPECT_EQ(written, Bytes(c.layout.size, 0)) << c.value;
  }
  // Below the smallest magnitude: zero, and no failure.
  Bytes tiny(4, 0xEE);
  // 2^-140 lies below 2^-128, the smallest value with exponent 1, so it is written as zero and
  // counts as success.
  EXPECT_TRUE(binaryreal::Write(std::ldexp(1.0, -140), binaryreal::kSingle, tiny.data()));
  EXPECT_EQ(tiny, Bytes(4, 0));
}

TEST(BinaryReal, TheEightByteFormRoundsItsWiderMantissaToTheNearestDouble) {
  // 1 + 2^-53 + 2^-55: past the halfway point between two doubles, so it rounds up.
  const Bytes image = {0x05, 0, 0, 0, 0, 0, 0x00, 0x81};
  EXPECT_EQ(binaryreal::Read(image.data(), binaryreal::kDouble), 1.0 + std::ldexp(1.0, -52));
}

TEST(BinaryReal, TheSmallestExponentsReadAsTheirValues) {
  // Exponent byte 1 with a zero mantissa is 0.1 binary times 2^-127.
  const Bytes image = {0, 0, 0, 0x01};  // 2^-128, below the smallest normal float
  EXPECT_EQ(binaryreal::Read(image.data(), binaryreal::kSingle), std::ldexp(1.0, -128));
}

}  // namespace
