// UTF-8 decoding, checking and encoding.
#include "platform/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace qm::text {

Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  // Length 1 lets a caller step over the bad byte and try again at the next one, so loops over a
  // text always advance.
  const Decoded invalid{b0, 1, false};
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t length;
  char32_t code;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes; both
  // end up as invalid.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  // With `at` below the size the subtraction cannot wrap, and the loop below never reads past the
  // end.
  if (text.size() - at < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return invalid;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms the lead byte lets through, such as E0 80 80, which decodes to 0;
  // F4 90 80 80 gives 0x110000 and fails the upper bound.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  return {code, length, true};
}

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t eight_bytes(const char* at) {
  std::uint64_t word;
  // memcpy allows any alignment. Byte order does not matter, because the mask is the same for
  // every byte.
  std::memcpy(&word, at, 8);
  return word;
}

// The length of the ASCII run at the start of `text`, in steps of 32 bytes.
std::size_t ascii_blocks(std::string_view text) {
  std::size_t i = 0;
  while (text.size() - i >= 32) {
    const char* at = text.data() + i;
    // The OR keeps a high bit set in any of the 32 bytes, so one test covers the block.
    if (((eight_bytes(at) | eight_bytes(at + 8) | eight_bytes(at + 16) | eight_bytes(at + 24)) & kHighBits) != 0)
      break;
    i += 32;
  }
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  // A long run of ASCII, the common case, 32 bytes at a time; what a short
  // text or the rest holds, eight at a time or one by one.
  std::size_t i = ascii_blocks(text);
  while (i < text.size()) {
    // Tried again after each multi-byte character, so ASCII stretches later in the text also go
    // eight bytes at a time.
    if (text.size() - i >= 8 && (eight_bytes(text.data() + i) & kHighBits) == 0) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) [[likely]] {
      ++i;
      continue;
    }
    const Decoded d = decode_utf8(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// Does not check `c`: a surrogate would be written as three bytes that decode_utf8 refuses.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  // Only a first estimate: one bad byte becomes the three bytes of U+FFFD, so the string may still
  // grow.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    if (d.valid) out.append(text.substr(i, d.length));
    else append_utf8(out, U'\uFFFD');
    // A truncated E2 82 at the end is passed in two steps and yields two replacement characters.
    i += d.length;
  }
  return out;
}

}  // namespace qm::text
