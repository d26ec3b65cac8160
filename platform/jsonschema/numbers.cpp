/*
 * Orders two numbers of any kinds by value and tests divisibility, with no integer rounded through
 * a double. Comparison settles what kind and sign alone decide, then sets an integer against the
 * float's integral part and lets the fraction break a tie. Divisibility takes a plain 64-bit
 * remainder when both magnitudes are whole and fit; otherwise it works on shortest decimals, as
 * digits times a power of ten.
 */
#include "platform/jsonschema/numbers.h"

#include <charconv>
#include <cmath>

namespace qm::jsonschema {

namespace {

constexpr double kTwo64 = 18446744073709551616.0;  // 2^64
constexpr double kTwo63 = 9223372036854775808.0;   // 2^63

std::partial_ordering compare_unsigned_float(std::uint64_t u, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  if (d < 0) return std::partial_ordering::greater;
  // Must come before the cast, which is undefined for a value out of range; infinity ends here
  // too.
  if (d >= kTwo64) return std::partial_ordering::less;
  // d is now exactly below 2^64, so its integral part converts without loss.
  double whole = std::floor(d);
  auto t = static_cast<std::uint64_t>(whole);
  if (u != t) return u < t ? std::partial_ordering::less : std::partial_ordering::greater;
  return d > whole ? std::partial_ordering::less : std::partial_ordering::equivalent;
}

// Relies on `n` being below zero, so any `d` from zero up is greater.
std::partial_ordering compare_negative_float(std::int64_t n, double d) {
  if (std::isnan(d)) return std::partial_ordering::unordered;
  if (d >= 0) return std::partial_ordering::less;
  // Strict, unlike the unsigned bound: -2^63 itself fits an int64.
  if (d < -kTwo63) return std::partial_ordering::greater;
  double whole = std::floor(d);  // in [-2^63, 0): converts exactly
  auto t = static_cast<std::int64_t>(whole);
  if (n != t) return n < t ? std::partial_ordering::less : std::partial_ordering::greater;
  // Flooring puts the fraction above `whole` for negatives too: -3 against -2.5 ties at -3 and is
  // less, while -2 was already greater than -3.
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
    // Unsigned subtraction wraps, so the lowest int64 gives 2^63, where negating it as signed
    // would overflow.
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

// |n| as digits * 10^exponent, with the fewest digits that read back to the
// same double for floats: the decimal the number was written as.
struct Decimal {
  std::uint64_t digits = 0;
  int exponent = 0;
  bool finite = true;
};

Decimal decimal_magnitude(const Number& n) {
  Decimal d;
  if (n.kind == Number::Kind::Unsigned) d.digits = n.u;
  else if (n.kind == Number::Kind::Negative) d.digits = static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(n.i);
  else {
    if (!std::isfinite(n.f)) return {0, 0, false};
    char buffer[64];
    // With no precision given, this writes the shortest digits that read back: 12.5 becomes
    // 1.25e+01, hence digits 125 and exponent 1 - 2 = -1.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(n.f), std::chars_format::scientific);
    if (ec != std::errc()) return {0, 0, false};
    // d[.ddd]e[+-]xx: at most 17 significant digits, so they fit.
    int fraction_digits = 0;
    bool in_fraction = false;
    const char* p = buffer;
    for (; p < end && *p != 'e'; ++p) {
      if (*p == '.') { in_fraction = true; continue; }
      d.digits = d.digits * 10 + static_cast<std::uint64_t>(*p - '0');
      fraction_digits += in_fraction;
    }
    int exponent = 0;
    // `from_chars` takes a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    d.exponent = exponent - fraction_digits;
  }
  // Zero is left out, as it would divide by ten forever.
  while (d.digits != 0 && d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exponent;
  }
  return d;
}

}  // namespace

std::partial_ordering compare_mixed(const Number& a, const Number& b) {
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
      // Swapped, the integer comes first, so this recurses at most once.
      return reverse(compare(b, a));
  }
  return std::partial_ordering::unordered;
}

bool is_multiple_of(const Number& x, const Number& divisor) {
  std::uint64_t xm = 0, dm = 0;
  // Signs are dropped, since they don't affect divisibility. A zero divisor falls through and is
  // refused below.
  if (integral_magnitude(divisor, dm) && dm != 0 && integral_magnitude(x, xm)) return xm % dm == 0;
  Decimal a = decimal_magnitude(x), b = decimal_magnitude(divisor);
  if (!a.finite || !b.finite || b.digits == 0) return false;
  if (a.digits == 0) return true;
  using u128 = unsigned __int128;
  // For 1.5 by 0.25, 15e-1 and 25e-2 give k = 1, and 15 * 10 % 25 is 0: a multiple.
  int k = a.exponent - b.exponent;
  if (k >= 0) {
    // a * 10^k divisible by b: multiply the remainders, by squaring.
    u128 result = a.digits % b.digits, base = 10 % b.digits;
    for (int e = k; e > 0; e >>= 1) {
      // Both factors are below 2^64, so reducing after each product keeps it within 128 bits.
      if (e & 1) result = result * base % b.digits;
      base = base * base % b.digits;
    }
    return result == 0;
  }
  // a divisible by b * 10^-k, which exceeds a (below 2^64) once -k reaches 20.
  if (-k >= 20) return false;
  // At most nineteen tens follow, so `m` stays below 1.9e38 and fits.
  u128 m = b.digits;
  for (int e = 0; e < -k; ++e) m *= 10;
  return a.digits % m == 0;
}

bool is_integral(const json::Value& v) {
  if (v.is_integer()) return true;
  if (!v.is_float()) return false;
  double d = v.as_float();
  // Infinity equals its own floor, so it must be excluded first.
  return std::isfinite(d) && d == std::floor(d);
}

}  // namespace qm::jsonschema
