// The quoted form of a text.
#include "platform/text/quote.h"

#include <fmt/format.h>

#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::text {

void append_quoted_form(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    i += d.length;
    if (!d.valid) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(d.code));
      continue;
    }
    switch (d.code) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      default: break;
    }
    if (is_grapheme_extend(d.code) || !is_printable(d.code)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(d.code));
    } else {
      // `i` is already past the character, so its bytes start at `i - d.length`.
      out.append(text.substr(i - d.length, d.length));
    }
  }
  out.push_back('"');
}

std::string quoted_form(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  append_quoted_form(out, text);
  return out;
}

}  // namespace qm::text
