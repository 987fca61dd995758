// Values read from and written to byte images at any address. Record images, field buffers
// and key buffers place values without regard to alignment, so every typed access to them
// goes through these copies. Integers of a width the type does not fix (1 to 8 bytes) are
// read and written byte by byte in the order the format names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace unaligned {

template <class T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T>
void Store(void* p, T value) {
  std::memcpy(p, &value, sizeof value);
}

// The bytes of a value, as a literal pool holds them.
template <class T>
std::string BytesOf(T value) {
  std::string bytes(sizeof value, '\0');
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// An unsigned integer of n bytes (n <= 8), least significant byte first.
inline uint64_t LoadLittle(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// The same integer sign-extended from its top bit.
inline int64_t LoadLittleSigned(const uint8_t* p, size_t n) {
  uint64_t v = LoadLittle(p, n);
  if (n > 0 && n < 8 && (p[n - 1] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

// The low n bytes of v, least significant first.
inline void StoreLittle(uint8_t* p, size_t n, uint64_t v) {
  for (size_t i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// An unsigned integer of n bytes (n <= 8), most significant byte first.
inline uint64_t LoadBig(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

inline void StoreBig(uint8_t* p, size_t n, uint64_t v) {
  for (size_t i = n; i-- > 0; v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace unaligned
