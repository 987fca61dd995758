// Writing a property value into the caller's buffer, for the GetProp operations of the
// engine objects.
#pragma once

#include <cstdint>
#include <cstring>

#include "binding/BseErrs.h"

// Copies v into value and sets length to its size; a buffer that is missing or too small for
// it raises INVALIDPARAM and is left untouched.
template <class T>
void PutProp(void* value, uint16_t maxLength, uint16_t& length, T v) {
  if (!value || maxLength < sizeof(T)) RaiseEngineError(DBIERR_INVALIDPARAM);
  std::memcpy(value, &v, sizeof(T));
  length = sizeof(T);
}
