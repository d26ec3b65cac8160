// How validation messages show the values they are about: an instance in its
// compact JSON form, shortened when it is long so that one bad record never
// makes a message of megabytes.
#pragma once

#include <string>

#include "platform/json/value.h"

namespace qm::jsonschema {

// Messages show at most this many bytes of an instance, then "...".
inline constexpr std::size_t kMaxShownBytes = 200;

std::string describe(const json::Value& v);

}  // namespace qm::jsonschema
