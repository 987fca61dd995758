// What a dataset test reads of a refused call: the message of its EDatabaseError.
#pragma once

#include <functional>
#include <string>

#include "classlib/SysUtils.h"
#include "tests/classlib/RaisedBy.h"

namespace testing_db {

// The message of the EDatabaseError the call raises; empty when it raises none.
inline std::string DatabaseErrorOf(const std::function<void()>& call) {
  return test_support::RaisedBy<EDatabaseError>(
      call, [](const EDatabaseError& e) { return std::string(e.Message()); });
}

}  // namespace testing_db
