/*
 * Walks a text from its start to turn a byte offset into a line and column, and words the result
 * as a suffix for messages. Every lookup starts afresh, so its cost grows with the offset.
 */
#include "platform/yaml/location.h"

#include <fmt/format.h>

#include <algorithm>

namespace qm::yaml {

Location location_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  Location at;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto next_line = [&] {
    ++at.line;
    at.column = 1;
  };
  for (std::size_t i = 0; i < offset; ++i) {
    unsigned char c = byte(i);
    if (c == '\n') {
      next_line();
    } else if (c == '\r') {
      // Steps onto the LF so the pair breaks once; an offset between the two already counts as the
      // next line.
      if (i + 1 < text.size() && byte(i + 1) == '\n') ++i;
      next_line();
    } else if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) == 0x85) {  // U+0085
      ++i;
      next_line();
    } else if (c == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 &&
               (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {  // U+2028, U+2029
      i += 2;
      next_line();
    } else if ((c & 0xC0) != 0x80) {
      // Only lead bytes count, so a character of two to four bytes moves the column by one.
      ++at.column;
    }
  }
  return at;
}

std::string location_suffix(std::string_view text, std::size_t offset) {
  if (offset == 0) return {};
  Location at = location_at(text, offset);
  return fmt::format(" at line {} column {}", at.line, at.column);
}

std::string located(std::string_view message, std::string_view text, std::size_t offset) {
  std::string out(message);
  out += location_suffix(text, offset);
  return out;
}

}  // namespace qm::yaml
