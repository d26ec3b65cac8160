// UTF-8: checking that bytes are valid Unicode text, decoding one code point
// at a time (invalid bytes reported one by one), and encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::text {

// One step of decoding. A valid sequence gives its code point and length; an
// invalid byte (a stray continuation byte, an overlong or truncated sequence,
// a surrogate, or a value above U+10FFFF) gives `valid` false, length 1 and
// the byte itself as `code`.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = true;
};

// Decodes the sequence starting at byte `at` (< text.size()).
Decoded decode_utf8(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8 (no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 encoding of the code point `c` (<= U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

// `text` with every invalid byte replaced by U+FFFD, for showing raw
// platform strings to a person.
std::string to_lossy_utf8(std::string_view text);

}  // namespace qm::text
