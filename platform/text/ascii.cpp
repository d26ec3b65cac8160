/*
 * Compares, lowers and trims text byte by byte through the header's character tests, so the bytes
 * of UTF-8 sequences pass through unchanged.
 */
#include "platform/text/ascii.h"

namespace qm::text {

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  // Picks the `char` overload, not this function again.
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The result is a view into the caller's characters, so it must not outlive them; text of white
// space alone gives an empty view.
std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace qm::text
