// Equality of JSON values as JSON Schema defines it for `const`, `enum` and
// `uniqueItems`: numbers equal by value (1 equals 1.0), objects equal whatever
// their key order; and a hash that agrees with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/json/value.h"

namespace qm::jsonschema {

bool schema_equal(const json::Value& a, const json::Value& b);

std::uint64_t schema_hash(const json::Value& v);

// Whether the items of `array` are pairwise unequal.
bool all_unique(const json::Array& array);

}  // namespace qm::jsonschema
