// Lookups in the generated Unicode property tables.
#include "platform/text/unicode.h"

#include <algorithm>
#include <iterator>

#include "platform/text/utf8.h"

namespace qm::text {
namespace {

// Both ends belong to the range. The search in in_table needs each table sorted by code point with
// no overlaps.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "platform/text/unicode_tables.inc"

template <std::size_t N>
bool in_table(const CodeRange (&table)[N], char32_t c) {
  // The first range that does not end before `c`.
  const CodeRange* it = std::lower_bound(std::begin(table), std::end(table), c,
                                         [](const CodeRange& r, char32_t v) { return r.last < v; });
  // The range found ends at or after `c`, but may also start after it: with ranges 9-13 and 32-32,
  // 20 lands on the second and fails `first <= c`.
  return it != std::end(table) && it->first <= c;
}

}  // namespace

bool is_white_space(char32_t c) { return in_table(kWhiteSpace, c); }

// U+0300 is the lowest code point with this property, so smaller ones skip the search.
bool is_grapheme_extend(char32_t c) { return c >= 0x300 && in_table(kGraphemeExtend, c); }

bool is_id_start(char32_t c) { return in_table(kIdStart, c); }

bool is_id_continue(char32_t c) { return in_table(kIdContinue, c); }

bool is_script_name(std::string_view name) {
  // Needs the names sorted by byte value; the match is case-sensitive.
  return std::binary_search(std::begin(kScriptNames), std::end(kScriptNames), name);
}

bool is_printable(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return true;  // printable ASCII, the common case
  return !in_table(kNotPrintable, c);
}

std::string_view trim_white_space(std::string_view text) {
  // `text.size()` stands for "nothing found yet", since a real start is always below it.
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Decoded d = decode_utf8(text, i);
    if (!d.valid || !is_white_space(d.code)) {
      if (begin == text.size()) begin = i;
      // Moves on with each character that is not white space, so the last one wins: " a b " gives
      // begin 1, end 4.
      end = i + d.length;
    }
    i += d.length;
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace qm::text
