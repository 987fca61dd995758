// Packed decimal: two decimal digits a byte, most significant first, and the sign in the low
// nibble of the last byte, so that a field of n bytes holds 2n - 1 digits. Writers always
// write D for a negative value and F for any other. Readers differ in which other sign
// nibbles they take as negative and in what a nibble above 9 gives, so a reader passes its
// own SignRule and decides itself what a false answer means.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packed {

inline constexpr uint8_t kPositiveSign = 0x0F;
inline constexpr uint8_t kNegativeSign = 0x0D;
// The widest field whose digits always fit a 64-bit integer (17 digits).
inline constexpr size_t kMaxIntegerBytes = 9;

// Which sign nibbles read as negative.
enum class SignRule : uint8_t {
  kAllButF,  // every sign nibble but F
  kOnlyD,    // D alone
  kDOrB,     // D and B, the two negative signs of the packed formats
};

constexpr size_t DigitCount(size_t bytes) { return bytes == 0 ? 0 : 2 * bytes - 1; }

constexpr bool IsNegativeSign(uint8_t sign, SignRule rule) {
  switch (rule) {
    case SignRule::kAllButF: return sign != kPositiveSign;
    case SignRule::kOnlyD: return sign == kNegativeSign;
    case SignRule::kDOrB: return sign == kNegativeSign || sign == 0x0B;
  }
  return false;
}

// The sign nibble of a value of `bytes` bytes (at least one).
inline uint8_t SignOf(const uint8_t* s, size_t bytes) { return s[bytes - 1] & 0x0F; }

inline bool IsNegative(const uint8_t* s, size_t bytes, SignRule rule) {
  return IsNegativeSign(SignOf(s, bytes), rule);
}

// Calls digit(d) for each of the DigitCount(bytes) digits, most significant first; false,
// and no more calls, at the first nibble above 9 (and for an empty value).
template <class DigitFn>
bool ForEachDigit(const uint8_t* s, size_t bytes, DigitFn&& digit) {
  if (bytes == 0) return false;
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t high = s[i] >> 4;
    const uint8_t low = s[i] & 0x0F;
    if (high > 9) return false;
    digit(high);
    if (i + 1 == bytes) break;
    if (low > 9) return false;
    digit(low);
  }
  return true;
}

// The digits as ASCII into `digits` (DigitCount(bytes) characters, not terminated).
inline bool ReadDigits(const uint8_t* s, size_t bytes, char* digits) {
  return ForEachDigit(s, bytes, [&](uint8_t d) { *digits++ = static_cast<char>('0' + d); });
}

// The digits as one unsigned integer; false as ReadDigits is, or when the value is wider
// than kMaxIntegerBytes.
inline bool ReadMagnitude(const uint8_t* s, size_t bytes, uint64_t& magnitude) {
  magnitude = 0;
  if (bytes > kMaxIntegerBytes) return false;
  return ForEachDigit(s, bytes, [&](uint8_t d) { magnitude = magnitude * 10 + d; });
}

// Writes DigitCount(bytes) ASCII digits (each '0' to '9') and the sign into `bytes` bytes.
inline void WriteDigits(const char* digits, bool negative, uint8_t* d, size_t bytes) {
  if (bytes == 0) return;
  for (size_t i = 0; i + 1 < bytes; ++i)
    d[i] = static_cast<uint8_t>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
  d[bytes - 1] = static_cast<uint8_t>(((digits[2 * bytes - 2] - '0') << 4) |
                                      (negative ? kNegativeSign : kPositiveSign));
}

// Writes the low DigitCount(bytes) digits of `magnitude` and the sign; the caller has made
// sure the magnitude fits.
inline void WriteMagnitude(uint64_t magnitude, bool negative, uint8_t* d, size_t bytes) {
  if (bytes == 0) return;
  d[bytes - 1] = static_cast<uint8_t>(((magnitude % 10) << 4) |
                                      (negative ? kNegativeSign : kPositiveSign));
  magnitude /= 10;
  for (size_t i = bytes - 1; i-- > 0;) {
    const auto low = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
    d[i] = static_cast<uint8_t>(((magnitude % 10) << 4) | low);
    magnitude /= 10;
  }
}

// Rewrites the sign nibble as a writer writes it, the digits left as they are.
inline void SetSign(uint8_t* s, size_t bytes, bool negative) {
  if (bytes == 0) return;
  s[bytes - 1] = static_cast<uint8_t>((s[bytes - 1] & 0xF0) |
                                      (negative ? kNegativeSign : kPositiveSign));
}

}  // namespace packed
