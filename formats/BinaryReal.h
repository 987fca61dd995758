// Binary reals whose exponent has a byte of its own: bias 128, the leading mantissa bit
// implied, the sign in the top bit of the mantissa's highest byte, so that a value is
// 1.m x 2^(exponent - 129) and an exponent of 0 is zero. The 4- and 8-byte forms keep the
// mantissa least significant byte first and the exponent last; the 6-byte form puts the
// exponent first. Conversions go through a double exactly where it can hold the value and
// round to nearest where it cannot.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace binaryreal {

struct Layout {
  uint16_t size;
  bool exponentFirst;
};
inline constexpr Layout kSingle{4, false};
inline constexpr Layout kDouble{8, false};
inline constexpr Layout kReal48{6, true};

inline double Read(const uint8_t* s, Layout layout) {
  const uint8_t exponent = layout.exponentFirst ? s[0] : s[layout.size - 1];
  if (exponent == 0) return 0.0;
  const uint8_t* mantissa = layout.exponentFirst ? s + 1 : s;
  const int bytes = layout.size - 1;
  uint64_t m = 0;
  for (int i = bytes - 1; i >= 0; --i) m = (m << 8) | mantissa[i];
  const int bits = 8 * bytes;
  const uint64_t top = uint64_t{1} << (bits - 1);
  const bool negative = (m & top) != 0;
  m |= top;
  const double value = std::ldexp(static_cast<double>(m), exponent - 128 - bits);
  return negative ? -value : value;
}

// False, with the bytes zeroed, for a value that is not finite or too large for the form; a
// value below its smallest magnitude is written as zero. The 4-byte form takes the value as
// the nearest single-precision float, whose mantissa it holds exactly.
inline bool Write(double value, Layout layout, uint8_t* d) {
  std::memset(d, 0, layout.size);
  if (!std::isfinite(value)) return false;
  if (layout.size == kSingle.size) {
    if (std::fabs(value) > std::numeric_limits<float>::max()) return false;
    value = static_cast<float>(value);
  }
  if (value == 0) return true;
  const int bytes = layout.size - 1;
  const int bits = 8 * bytes;
  int e2 = 0;
  const double fraction = std::frexp(std::fabs(value), &e2);  // in [0.5, 1)
  uint64_t m = static_cast<uint64_t>(std::llround(std::ldexp(fraction, bits)));
  if (m >> bits) {  // rounding carried into a new bit
    m >>= 1;
    ++e2;
  }
  const int exponent = e2 + 128;
  if (exponent > 255) return false;
  if (exponent < 1) return true;
  const uint64_t top = uint64_t{1} << (bits - 1);
  m &= ~top;
  if (value < 0) m |= top;
  uint8_t* mantissa = layout.exponentFirst ? d + 1 : d;
  for (int i = 0; i < bytes; ++i) mantissa[i] = static_cast<uint8_t>(m >> (8 * i));
  (layout.exponentFirst ? d[0] : d[layout.size - 1]) = static_cast<uint8_t>(exponent);
  return true;
}

}  // namespace binaryreal
