#include "platform/jsonschema/numbers.h"

#include <cmath>

namespace qm::jsonschema {

namespace {

constexpr double kTwo64 = 18446744073709551616.0;  // 2^64
constexpr double kTwo63 = 9223372036854775808.0;   // 2^63

std::partial_ordering compare_unsigned_float(std::uint64_t u, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  if (d < 0) return std::partial_ordering::greater;
  if (d >= kTwo64) return std::partial_ordering::less;
  // d is now exactly below 2^64, so its integral part converts without loss.
  double whole = std::floor(d);
  auto t = static_cast<std::uint64_t>(whole);
  if (u != t) return u < t ? std::partial_ordering::less : std::partial_ordering::greater;
  return d > whole ? std::partial_ordering::less : std::partial_ordering::equivalent;
}

std::partial_ordering compare_negative_float(std::int64_t n, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  if (d >= 0) return std::partial_ordering::less;
  if (d < -kTwo63) return std::partial_ordering::greater;
  double whole = std::floor(d);  // in [-2^63, 0): converts exactly
  auto t = static_cast<std::int64_t>(whole);
  if (n != t) return n < t ? std::partial_ordering::less : std::partial_ordering::greater;
  return d > whole ? std::partial_ordering::less : std::partial_ordering::equivalent;
}

std::partial_ordering reverse(std::partial_ordering o) {
  if (o == std::partial_ordering::less) return std::partial_ordering::greater;
  if (o == std::partial_ordering::greater) return std::partial_ordering::less;
  return o;
}

// The magnitude of an integer-valued number below 2^64, if it is one.
bool integral_magnitude(const Number& n, std::uint64_t& out) {
  switch (n.kind) {
    case Number::Kind::Unsigned: out = n.u; return true;
    case Number::Kind::Negative: out = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n.i); return true;
    case Number::Kind::Float: {
      double a = std::fabs(n.f);
      if (!std::isfinite(a) || a >= kTwo64 || a != std::floor(a)) return false;
      out = static_cast<std::uint64_t>(a);
      return true;
    }
  }
  return false;
}

}  // namespace

Number Number::of(const json::Value& v) {
  Number n;
  if (v.is_unsigned()) { n.kind = Kind::Unsigned; n.u = v.as_unsigned(); }
  else if (v.is_negative()) { n.kind = Kind::Negative; n.i = v.as_negative(); }
  else { n.kind = Kind::Float; n.f = v.as_float(); }
  return n;
}

std::partial_ordering compare(const Number& a, const Number& b) {
  using K = Number::Kind;
  switch (a.kind) {
    case K::Unsigned:
      if (b.kind == K::Unsigned) return a.u <=> b.u;
      if (b.kind == K::Negative) return std::partial_ordering::greater;
      return compare_unsigned_float(a.u, b.f);
    case K::Negative:
      if (b.kind == K::Unsigned) return std::partial_ordering::less;
      if (b.kind == K::Negative) return a.i <=> b.i;
      return compare_negative_float(a.i, b.f);
    case K::Float:
      if (b.kind == K::Float) return a.f <=> b.f;
      return reverse(compare(b, a));
  }
  return std::partial_ordering::unordered;
}

bool is_multiple_of(const Number& x, const Number& divisor) {
  std::uint64_t xm = 0, dm = 0;
  bool d_integral = integral_magnitude(divisor, dm);
  if (d_integral && dm != 0) {
    if (integral_magnitude(x, xm)) return xm % dm == 0;
    if (x.kind == Number::Kind::Float) {
      if (!std::isfinite(x.f)) return false;
      if (x.f != std::floor(x.f)) return false;
      // A float at or above 2^64: the remainder of a long double (64-bit
      // mantissa) is exact for any 64-bit divisor.
      return std::fmod(static_cast<long double>(x.f), static_cast<long double>(dm)) == 0;
    }
    return false;
  }
  double d = divisor.kind == Number::Kind::Float ? divisor.f : static_cast<double>(dm);
  if (!(d > 0)) return false;
  double v = x.kind == Number::Kind::Float      ? x.f
             : x.kind == Number::Kind::Unsigned ? static_cast<double>(x.u)
                                                 : static_cast<double>(x.i);
  double q = v / d;
  if (!std::isfinite(q)) return false;
  return q == std::trunc(q);
}

bool is_integral(const json::Value& v) {
  if (v.is_integer()) return true;
  if (!v.is_float()) return false;
  double d = v.as_float();
  return std::isfinite(d) && d == std::floor(d);
}

}  // namespace qm::jsonschema
