// Values read from and written to byte images at any address. Record images, field buffers
// and key buffers place values without regard to alignment, so every typed access to them
// goes through these copies.
#pragma once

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

}  // namespace unaligned
