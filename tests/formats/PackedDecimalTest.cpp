/*
 * Checks packed decimal images, two digits per byte with the sign in the low nibble of the last
 * byte. The tests cover reading the digits or a 64-bit magnitude, and refusing digit nibbles above
 * 9 and images too wide for 64 bits. They also cover the sign rules that decide which nibbles
 * count as negative, and the writers and SetSign, which emit D or F.
 */
#include "formats/PackedDecimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PackedDecimal, DigitsReadMostSignificantFirstWithoutTheSign) {
  const Bytes image = {0x01, 0x23, 0x4D};
  // Three bytes hold five digits, two per byte less the sign nibble, so the buffer is sized by
  // DigitCount and '?' shows any digit left unwritten.
  std::string digits(packed::DigitCount(image.size()), '?');
  ASSERT_TRUE(packed::ReadDigits(image.data(), image.size(), digits.data()));
  EXPECT_EQ(digits, "01234");
  uint64_t magnitude = 0;
  ASSERT_TRUE(packed::ReadMagnitude(image.data(), image.size(), magnitude));
  EXPECT_EQ(magnitude, 1234u);
}

TEST(PackedDecimal, ANibbleAboveNineAnywhereButTheSignFailsTheRead) {
  const struct {
    Bytes image;
    bool readable;
  } cases[] = {
      {{0x12, 0x3F}, true},  {{0xA2, 0x3F}, false}, {{0x1A, 0x3F}, false},
      {{0x12, 0xAF}, false}, {{0x12, 0x3A}, true},  {{0x99, 0x9C}, true},
  };
  for (const auto& c : cases) {
    // Each two-byte case carries three digits.
    char digits[3];
    uint64_t magnitude = 0;
    EXPECT_EQ(packed::ReadDigits(c.image.data(), c.image.size(), digits), c.readable)
        << int{c.image[0]} << " " << int{c.image[1]};
    EXPECT_EQ(packed::ReadMagnitude(c.image.data(), c.image.size(), magnitude), c.readable);
  }
  char none[1];
  EXPECT_FALSE(packed::ReadDigits(nullptr, 0, none)) << "an empty value has no digits";
}

TEST(PackedDecimal, AMagnitudeTooWideForSixtyFourBitsIsRefused) {
  // The widest accepted image, all nines, gives 17 digits, which fit 64 bits. One byte more is
  // refused by its length alone, even when every digit is zero.
  const Bytes widest(packed::kMaxIntegerBytes, 0x99);
  uint64_t magnitude = 0;
  ASSERT_TRUE(packed::ReadMagnitude(widest.data(), widest.size(), magnitude));
  EXPECT_EQ(magnitude, 99999999999999999u);
  const Bytes wider(packed::kMaxIntegerBytes + 1, 0x00);
  EXPECT_FALSE(packed::ReadMagnitude(wider.data(), wider.size(), magnitude));
}

TEST(PackedDecimal, SignRulesDifferOnlyInTheNibblesTheyTakeAsNegative) {
  using packed::SignRule;
  // Walks all 16 nibble values through each of the three rules.
  for (uint8_t sign = 0; sign < 16; ++sign) {
    EXPECT_EQ(packed::IsNegativeSign(sign, SignRule::kAllButF), sign != 0x0F) << int{sign};
    EXPECT_EQ(packed::IsNegativeSign(sign, SignRule::kOnlyD), sign == 0x0D) << int{sign};
    EXPECT_EQ(packed::IsNegativeSign(sign, SignRule::kDOrB), sign == 0x0D || sign == 0x0B)
        << int{sign};
  }
}

TEST(PackedDecimal, WritersPutDForNegativeAndFOtherwise) {
  const struct {
    uint64_t magnitude;
    bool negative;
    Bytes image;
  } cases[] = {
      {1234, false, {0x01, 0x23, 0x4F}},
      {1234, true, {0x01, 0x23, 0x4D}},
      {0, false, {0x00, 0x00, 0x0F}},
      {99999, true, {0x99, 0x99, 0x9D}},
      {7, false, {0x7F}},
  };
  for (const auto& c : cases) {
    Bytes fromMagnitude(c.image.size(), 0xEE);
    packed::WriteMagnitude(c.magnitude, c.negative, fromMagnitude.data(), fromMagnitude.size());
    EXPECT_EQ(fromMagnitude, c.image) << c.magnitude;

    std::string digits = std::to_string(c.magnitude);
    // Left-pads the decimal text to the image's digit count: 1234 in three bytes becomes 01234,
    // while 7 in one byte needs no padding.
    digits.insert(0, packed::DigitCount(c.image.size()) - digits.size(), '0');
    Bytes fromDigits(c.image.size(), 0xEE);
    packed::WriteDigits(digits.data(), c.negative, fromDigits.data(), fromDigits.size());
    EXPECT_EQ(fromDigits, c.image) << digits;
  }
}

TEST(PackedDecimal, SetSignKeepsTheDigits) {
  Bytes image = {0x12, 0x3C};
  // Only the sign nibble is rewritten: C becomes D for negative, then F for not negative, and the
  // digits 1, 2, 3 stay.
  packed::SetSign(image.data(), image.size(), true);
  EXPECT_EQ(image, (Bytes{0x12, 0x3D}));
  packed::SetSign(image.data(), image.size(), false);
  EXPECT_EQ(image, (Bytes{0x12, 0x3F}));
}

}  // namespace
