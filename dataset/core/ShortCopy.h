// A copy of a few bytes without a call: field texts and filter constants are short, and a
// call to the library's copy costs more than their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/Unaligned.h"

namespace short_copy {

// n bytes from s to d, both at least n long: up to sixteen bytes are moved as two
// overlapping words (of eight, four, or one and two), more through the library.
inline void Copy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(d, s, n);
      return;
    }
    const uint64_t head = unaligned::Load<uint64_t>(s), tail = unaligned::Load<uint64_t>(s + n - 8);
    unaligned::Store(d, head);
    unaligned::Store(d + n - 8, tail);
  } else if (n >= 4) {
    const uint32_t head = unaligned::Load<uint32_t>(s), tail = unaligned::Load<uint32_t>(s + n - 4);
    unaligned::Store(d, head);
    unaligned::Store(d + n - 4, tail);
  } else if (n > 0) {
    const uint8_t first = s[0];
    if (n > 1) unaligned::Store(d + n - 2, unaligned::Load<uint16_t>(s + n - 2));
    d[0] = first;
  }
}

}  // namespace short_copy
