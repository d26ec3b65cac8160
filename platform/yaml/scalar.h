// What a YAML scalar reads as: plain scalars by the YAML 1.2 core schema,
// quoted and block scalars as text, and what the few supported tags ask for.
// Internal to the YAML reader.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::yaml::detail {

// The value of a scalar written `text`, plain or not, with `tag` (empty when
// it has none). The refusal is a message without a location.
std::expected<json::Value, std::string> resolve_scalar(std::string_view text, std::string_view tag,
                                                       bool plain);

// Refuses a tag on a sequence (`sequence` true) or mapping other than none,
// `!`, and `!!seq` or `!!map` respectively.
std::expected<void, std::string> check_collection_tag(std::string_view tag, bool sequence);

}  // namespace qm::yaml::detail
