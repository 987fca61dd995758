// What a test reads of a call the engine layer refuses: the library's engine error code, or
// the Btrieve status behind it.
#pragma once

#include <cstdint>
#include <functional>

#include "binding/BseErrs.h"
#include "binding/BtrErrs.h"
#include "tests/classlib/RaisedBy.h"

namespace test_support {

// The code of the EQueltEngineError the call raises; 0 when it raises none.
inline uint16_t CodeOf(const std::function<void()>& call) {
  return RaisedBy<EQueltEngineError>(call, [](const EQueltEngineError& e) { return e.ErrorCode(); });
}

// The Btrieve status of the EBtrieveEngineError the call raises; 0 when it raises none.
inline int16_t StatusOf(const std::function<void()>& call) {
  return RaisedBy<EBtrieveEngineError>(call, [](const EBtrieveEngineError& e) { return e.Status(); });
}

}  // namespace test_support
