// Numbers as JSON Schema compares them: by mathematical value, whatever kind
// (unsigned, negative or floating point) each side was written as, without
// rounding an integer through a double on the way.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/json/value.h"

namespace qm::jsonschema {

struct Number {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // The caller has checked that `v` is a number.
  static Number of(const json::Value& v);
};

// Exact ordering; unordered only when a float is NaN.
std::partial_ordering compare(const Number& a, const Number& b);

// Whether `x` is a multiple of the positive `divisor`: exactly for integers;
// for floats, exactly on the shortest decimals that read back to them (the
// numbers as written), so 0.3 is a multiple of 0.1.
bool is_multiple_of(const Number& x, const Number& divisor);

// Whether a number has no fractional part (1.0 counts as an integer).
bool is_integral(const json::Value& v);

}  // namespace qm::jsonschema
