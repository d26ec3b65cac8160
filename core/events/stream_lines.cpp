// The checks a stream line meets before the envelope reader.
#include "core/events/stream_lines.h"

#include <fmt/core.h>

#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::events {
namespace {

// Where the first invalid UTF-8 sequence of `line` starts, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view line) {
  if (text::is_valid_utf8(line)) return std::nullopt;
  for (std::size_t i = 0; i < line.size();) {
    const text::Decoded d = text::decode_utf8(line, i);
    if (!d.valid) return i;
    i += d.length;
  }
  return std::nullopt;
}

// Whether `line` holds nothing but Unicode white space; stops at the first
// other character, which on a real line is its first byte.
bool is_blank_line(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    const text::Decoded d = text::decode_utf8(line, i);
    if (!d.valid || !text::is_white_space(d.code)) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::optional<std::string> precheck_line(std::string_view line) {
  if (auto at = first_invalid_utf8(line)) return fmt::format("not UTF-8: invalid utf-8 sequence from index {}", *at);
  if (is_blank_line(line)) return std::string("an empty line, which no writer leaves");
  return std::nullopt;
}

}  // namespace qm::events
