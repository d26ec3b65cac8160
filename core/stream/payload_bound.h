// The bound on a recorded payload's top-level texts.
#pragma once

#include <cstddef>

#include "platform/json/value.h"

namespace qm::stream {

// The most bytes a top-level text member of a recorded payload keeps.
inline constexpr std::size_t MAX_PAYLOAD_TEXT_BYTES = 4096;

// Cuts every top-level text longer than MAX_PAYLOAD_TEXT_BYTES to its longest
// prefix on a UTF-8 character boundary and, when anything was cut, sets
// `truncated` to true (in its place, or appended). Nested texts are kept.
json::Object bound_payload_texts(json::Object payload);

}  // namespace qm::stream
