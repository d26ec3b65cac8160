/*
 * Compares and hashes JSON values the way JSON Schema sees them, where numbers are equal by value
 * and the order of object members does not matter. The uniqueness test builds on both: hashes
 * narrow down the candidates and the comparison decides. Values that compare equal must therefore
 * hash equal, and a change to one side needs the matching change to the other.
 */
#include "platform/jsonschema/equality.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/jsonschema/numbers.h"

namespace qm::jsonschema {

namespace {

// Depends on order, so arrays with the same items in another order normally hash differently.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t number_hash(const json::Value& v) {
  // Integral values hash as their integer so that 1 and 1.0 collide.
  if (v.is_unsigned()) return mix(1, v.as_unsigned());
  if (v.is_negative()) return mix(2, static_cast<std::uint64_t>(v.as_negative()));
  double d = v.as_float();
  if (std::isfinite(d) && d == std::floor(d)) {
    // The bounds keep the casts defined. -0.0 passes the first test and hashes as 0.
    if (d >= 0 && d < 18446744073709551616.0) return mix(1, static_cast<std::uint64_t>(d));
    if (d < 0 && d >= -9223372036854775808.0) return mix(2, static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
  }
  // Fractions and values beyond the integer ranges hash by their bit pattern.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return mix(3, bits);
}

}  // namespace

bool schema_equal(const json::Value& a, const json::Value& b) {
  // Stands before the kind check, because 1 and 1.0 are of different kinds yet equal.
  if (a.is_number() && b.is_number()) return compare(Number::of(a), Number::of(b)) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return a.as_bool() == b.as_bool();
    case json::Kind::String: return a.as_string() == b.as_string();
    case json::Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!schema_equal(x[i], y[i])) return false;
      return true;
    }
    case json::Kind::Object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      // With equal sizes and unique keys, finding each member of x in y is enough.
      if (x.size() != y.size()) return false;
      for (const auto& m : x) {
        const json::Value* other = y.find(m.key);
        if (!other || !schema_equal(m.value, *other)) return false;
      }
      return true;
    }
    default: return false;
  }
}

std::uint64_t schema_hash(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return 0x51;
    case json::Kind::Bool: return v.as_bool() ? 0x52 : 0x53;
    case json::Kind::Unsigned:
    case json::Kind::Negative:
    case json::Kind::Float: return number_hash(v);
    case json::Kind::String: return mix(4, std::hash<std::string_view>{}(v.as_string()));
    case json::Kind::Array: {
      std::uint64_t h = 5;
      for (const auto& item : v.as_array()) h = mix(h, schema_hash(item));
      return h;
    }
    case json::Kind::Object: {
      // Members in any order: combine commutatively.
      std::uint64_t h = 6;
      for (const auto& m : v.as_object())
        h += mix(std::hash<std::string_view>{}(m.key), schema_hash(m.value));
      return h;
    }
  }
  return 0;
}

// Short arrays compare each pair, at most 120 for 16 items. Longer ones sort by hash and compare
// only within runs of equal hashes.
bool all_unique(const json::Array& array) {
  constexpr std::size_t kPairwiseUpTo = 16;
  if (array.size() <= kPairwiseUpTo) {
    for (std::size_t i = 0; i < array.size(); ++i)
      for (std::size_t j = i + 1; j < array.size(); ++j)
        if (schema_equal(array[i], array[j])) return false;
    return true;
  }
  std::vector<std::pair<std::uint64_t, std::size_t>> hashed;
  hashed.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) hashed.emplace_back(schema_hash(array[i]), i);
  std::sort(hashed.begin(), hashed.end());
  // For hashes 5, 9, 9, 12 only the two values behind 9 are compared; equal hashes alone do not
  // prove a duplicate.
  for (std::size_t i = 0; i < hashed.size();) {
    std::size_t j = i + 1;
    while (j < hashed.size() && hashed[j].first == hashed[i].first) ++j;
    for (std::size_t a = i; a < j; ++a)
      for (std::size_t b = a + 1; b < j; ++b)
        if (schema_equal(array[hashed[a].second], array[hashed[b].second])) return false;
    i = j;
  }
  return true;
}

}  // namespace qm::jsonschema
