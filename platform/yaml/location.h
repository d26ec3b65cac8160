// Where a byte offset of a YAML text stands, counted the way the YAML parser
// counts: lines from 1, breaking at line feed, carriage return (a CR LF pair
// is one break), U+0085, U+2028 and U+2029; columns from 1, in characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::yaml {

struct Location {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// The location of the character that starts at `offset` (an offset past the
// end counts as the end of the text).
Location location_at(std::string_view text, std::size_t offset);

// " at line L column C" for `offset` in `text`, or nothing when `offset` is
// the very first character of the text.
std::string location_suffix(std::string_view text, std::size_t offset);

// `message` followed by the location suffix of `offset`.
std::string located(std::string_view message, std::string_view text, std::size_t offset);

}  // namespace qm::yaml
