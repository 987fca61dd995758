/*
 * Checks loads and stores of typed values at odd offsets. It also checks unsigned integers one to
 * eight bytes wide in little- and big-endian order. The signed little-endian load must sign-extend
 * from the top bit of the given width.
 */
#include "formats/Unaligned.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Unaligned, TypedValuesAtAnyOffset) {
  // Eleven bytes fit exactly the double stored at offset 3.
  uint8_t buffer[11] = {};
  unaligned::Store<uint32_t>(buffer + 1, 0x12345678u);
  unaligned::Store<double>(buffer + 3, -2.5);
  // The first two bytes of the stored 0x12345678 read back as its low half.
  EXPECT_EQ(unaligned::Load<uint16_t>(buffer + 1), 0x5678);
  EXPECT_EQ(unaligned::Load<double>(buffer + 3), -2.5);
}

TEST(Unaligned, IntegersOfAnyWidthInEitherByteOrder) {
  const struct {
    size_t width;
    uint64_t value;
    std::vector<uint8_t> little;
    int64_t asSigned;
  } cases[] = {
      {1, 0x80, {0x80}, -128},
      {2, 0x1234, {0x34, 0x12}, 0x1234},
      {3, 0xFFFFFE, {0xFE, 0xFF, 0xFF}, -2},
      {8, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}, 0x0102030405060708},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.width);
    unaligned::StoreLittle(bytes.data(), c.width, c.value);
    EXPECT_EQ(bytes, c.little) << c.width;
    EXPECT_EQ(unaligned::LoadLittle(bytes.data(), c.width), c.value);
    // Width 3 with 0xFFFFFE has its top bit set, so it sign-extends to -2; 0x80 in one byte gives
    // -128.
    EXPECT_EQ(unaligned::LoadLittleSigned(bytes.data(), c.width), c.asSigned);
    unaligned::StoreBig(bytes.data(), c.width, c.value);
    // The big-endian image must be the little-endian one reversed.
    EXPECT_EQ(std::vector<uint8_t>(bytes.rbegin(), bytes.rend()), c.little) << c.width;
    EXPECT_EQ(unaligned::LoadBig(bytes.data(), c.width), c.value);
  }
}

}  // namespace
