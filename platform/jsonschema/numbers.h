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
  bool exact = true;  // `d` holds the value exactly
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  double d = 0;       // the value as a double

  // The caller has checked that `v` is a number.
  static Number of(const json::Value& v) {
    Number n;
    if (v.is_unsigned()) {
      n.kind = Kind::Unsigned;
      n.u = v.as_unsigned();
      n.d = static_cast<double>(n.u);
      n.exact = n.u <= kExactUpTo;
    } else if (v.is_negative()) {
      n.kind = Kind::Negative;
      n.i = v.as_negative();
      n.d = static_cast<double>(n.i);
      n.exact = n.i >= -static_cast<std::int64_t>(kExactUpTo);
    } else {
      n.kind = Kind::Float;
      n.f = n.d = v.as_float();
    }
    return n;
  }

 private:
  static constexpr std::uint64_t kExactUpTo = std::uint64_t{1} << 53;  // integers a double holds exactly
};

// Exact ordering; unordered only when a float is NaN.
std::partial_ordering compare_mixed(const Number& a, const Number& b);
inline std::partial_ordering compare(const Number& a, const Number& b) {
  if (a.exact && b.exact) return a.d <=> b.d;
  if (a.kind == b.kind) {
    switch (a.kind) {
      case Number::Kind::Unsigned: return a.u <=> b.u;
      case Number::Kind::Negative: return a.i <=> b.i;
      case Number::Kind::Float: return a.f <=> b.f;
    }
  }
  return compare_mixed(a, b);
}

// Whether `x` is a multiple of the positive `divisor`: exactly for integers;
// for floats, exactly on the shortest decimals that read back to them (the
// numbers as written), so 0.3 is a multiple of 0.1.
bool is_multiple_of(const Number& x, const Number& divisor);

// Whether a number has no fractional part (1.0 counts as an integer).
bool is_integral(const json::Value& v);

}  // namespace qm::jsonschema
