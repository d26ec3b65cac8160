// ASCII white space: the six bytes space, tab, line feed, vertical tab, form
// feed and carriage return, and trimming them, for texts whose rule is
// written in ASCII (environment settings, comma lists) rather than Unicode.
#pragma once

#include <string_view>

namespace qm::text {

constexpr bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without ASCII white space at either end; every other byte, a
// Unicode space included, is kept.
std::string_view trim_ascii_white_space(std::string_view text);

}  // namespace qm::text
