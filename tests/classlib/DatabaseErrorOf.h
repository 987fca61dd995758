// What a dataset test reads of a refused call: the message of its EDatabaseError.
#pragma once

#include <functional>
#include <string>

#include "classlib/SysUtils.h"

namespace testing_db {

// The message of the EDatabaseError the call raises; "(no error)" when it raises none.
inline std::string DatabaseErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace testing_db
