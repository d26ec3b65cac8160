// Whole numbers as people write them in settings, versions and ports: one
// optional '+' and then one or more ASCII digits, nothing else, no sign
// otherwise and no blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::text {

// The number `text` writes, or nothing when it is not of that form or does
// not fit 64 bits. Leading zeros are allowed ("007" is 7).
std::optional<std::uint64_t> parse_plus_decimal(std::string_view text);

}  // namespace qm::text
