// The engine error code an operation raises, for tests of the dataset library's cursors.
#pragma once

#include <cstdint>

#include "binding/BseErrs.h"

// The code of the EQueltEngineError f raises; 0 when it raises none.
template <class F>
uint16_t EngineCodeOf(F&& f) {
  try {
    f();
  } catch (const EQueltEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

inline constexpr uint16_t kEOF = 0x2202;
inline constexpr uint16_t kBOF = 0x2201;
inline constexpr uint16_t kNoCurrentRecord = 0x2205;
