// What a test reads of a refused call: the call runs, and the exception of the class asked
// for, when it raises one, is read; any other exception passes on to the test.
#pragma once

#include <functional>
#include <utility>

namespace test_support {

// `read` of the E the call raises; a value-initialised result when it raises none.
template <class E, class Read>
auto RaisedBy(const std::function<void()>& call, Read read)
    -> decltype(read(std::declval<const E&>())) {
  try {
    call();
  } catch (const E& e) {
    return read(e);
  }
  return {};
}

}  // namespace test_support
