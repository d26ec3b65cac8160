// Recognising the writer's exact form without reading values: text that is,
// byte for byte, what the writer writes for the value the reader makes of
// it. Strings escape only `"`, `\` and the controls, each by its one escape;
// numbers are spelled as the writer prints them; compact values have no white
// space and no key twice in an object. What these accept reads as a value
// that writes back as the same bytes. What they refuse is not thereby bad
// JSON: it is merely spelled otherwise, and left to the reader.
//
// The scanners of single tokens take the text and a position: on a token in
// the writer's form they move the position past it and return true; on any
// other they return false and leave the position anywhere.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/json/scan.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace qm::json {

// A string, `at` on its opening quote: bytes other than `"`, `\` and the
// controls as they are, in well-formed UTF-8 as the reader takes it; those
// three by their one escape (`\"`, `\\`, the five short escapes, `\u00xx` in
// lower case for the other controls). `escaped` tells whether it holds any.
inline bool scan_exact_string(std::string_view text, std::size_t& at, bool& escaped);
inline bool scan_exact_string(std::string_view text, std::size_t& at);

// A number: an integer within 64 bits (a negative one not zero, as the reader
// reads `-0` as a float), or a float in the shortest form that reads back to
// it, as write_float prints it (no `E`, no `+`). `room` is where a float is
// printed again to compare: the caller keeps it, to spare allocations.
bool scan_exact_number(std::string_view text, std::size_t& at, std::string& room);

// A non-negative integer without sign or leading zero, within 64 bits, as
// the writer prints one; its value goes to `value`.
inline bool scan_exact_whole_number(std::string_view text, std::size_t& at, std::uint64_t& value);

// A walk over one text in the compact layout, for a caller that recognises a
// document of a known shape: the caller takes its fixed parts as literals and
// hands the free parts to `value`. Deep or wide values are refused, though
// the writer may write them: the caller then reads the text instead.
class ExactCompactScanner {
 public:
  // Containers nested deeper than this level are refused: far inside the
  // reader's limit, so that a recognised text always reads.
  static constexpr int kMaxLevel = 64;
  // So are objects of more keys than this, so that finding a repeated key
  // stays a short search, and more keys than this in all open objects.
  static constexpr std::size_t kMaxKeys = 64;
  static constexpr std::size_t kMaxOpenKeys = 256;

  explicit ExactCompactScanner(std::string_view text) : text_(text) {}

  // Whether the whole text has been taken.
  bool done() const { return at_ == text_.size(); }

  // Takes `literal` when the text continues with it. Its length is known
  // here, so the comparison is a few instructions, not a call.
  template <std::size_t N>
  bool take(const char (&literal)[N]) {
    constexpr std::size_t n = N - 1;
    if (text_.size() - at_ < n || std::memcmp(text_.data() + at_, literal, n) != 0) return false;
    at_ += n;
    return true;
  }

  // A string; `content` is what stands between its quotes.
  bool string(std::string_view& content, bool& escaped) {
    const std::size_t start = at_;
    if (!scan_exact_string(text_, at_, escaped)) return false;
    content = text_.substr(start + 1, at_ - start - 2);
    return true;
  }
  bool string() { return scan_exact_string(text_, at_); }
  // A string without an escape, whose content is then its text.
  bool plain_string(std::string_view& content) {
    bool escaped = false;
    return string(content, escaped) && !escaped;
  }
  bool whole_number(std::uint64_t& value) { return scan_exact_whole_number(text_, at_, value); }

  // Any value, its containers at `level` (counted by the caller).
  bool value(int level);
  // An object whose keys all differ, its members any values.
  bool object(int level);

  // For a caller that takes an object's members itself: `"key":` of a member
  // of the object whose keys start at `base` (`key_count()` when the object
  // opened), refused when that object already has the key; `drop_keys(base)`
  // when the object closes. Two strings in the writer's form are the same
  // exactly when their bytes are.
  bool new_key(std::size_t base, std::string_view& key);
  std::size_t key_count() const { return key_count_; }
  void drop_keys(std::size_t base) { key_count_ = base; }

 private:
  bool members(int level, std::size_t base);
  bool array(int level);

  std::string_view text_;
  std::size_t at_ = 0;
  // The keys of the open objects, innermost last.
  std::array<std::string_view, kMaxOpenKeys> keys_;
  std::size_t key_count_ = 0;
  std::string room_;
};

// Strings and whole numbers are most of what a scan meets: inline, so that
// a caller's loop takes them without a call.
inline bool scan_exact_string(std::string_view text, std::size_t& at, bool& escaped) {
  if (at >= text.size() || text[at] != '"') return false;
  std::size_t p = at + 1;
  escaped = false;
  for (;;) {
    // Bytes that stand as they are go by several at a time.
    p += detail::plain_run<true>(text.data() + p, text.size() - p);
    if (p == text.size()) return false;
    const auto c = static_cast<unsigned char>(text[p]);
    if (c == '"') {
      at = p + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const text::Decoded decoded = text::decode_utf8(text, p);
      if (!decoded.valid) return false;
      p += decoded.length;
      continue;
    }
    escaped = true;
    if (p + 1 >= text.size()) return false;
    switch (text[p + 1]) {
      case '"': case '\\': case 'b': case 't': case 'n': case 'f': case 'r': p += 2; continue;
      case 'u': break;
      default: return false;
    }
    // Only a control without a short escape is written as \u00xx.
    if (text.size() - p < 6 || text[p + 2] != '0' || text[p + 3] != '0') return false;
    const char high = text[p + 4];
    const char low = text[p + 5];
    if ((high != '0' && high != '1') || !text::is_lower_hex_digit(low)) return false;
    const int code = (high - '0') * 16 + text::ascii_hex_value(low);
    if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    p += 6;
  }
}

inline bool scan_exact_string(std::string_view text, std::size_t& at) {
  bool escaped = false;
  return scan_exact_string(text, at, escaped);
}

inline bool scan_exact_whole_number(std::string_view text, std::size_t& at, std::uint64_t& value) {
  std::size_t p = at;
  while (p < text.size() && text::is_ascii_digit(text[p])) ++p;
  if (p == at || (text[at] == '0' && p - at > 1)) return false;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + p, value);
  if (error != std::errc()) return false;
  at = p;
  return true;
}

}  // namespace qm::json
