// For tests: `ok(result)` is the value of a result that must hold one. When it
// holds an error instead, the test fails at the call, naming the error, and a
// default value stands in: nothing dereferences an empty result.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <source_location>
#include <utility>

namespace qm::testing {

template <class T, class E>
T ok(std::expected<T, E> result, std::source_location where = std::source_location::current()) {
  if (!result) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "expected a value, got the error: " << result.error().message();
    return T{};
  }
  return std::move(*result);
}

}  // namespace qm::testing
