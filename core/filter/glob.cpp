#include "core/filter/glob.h"

#include "platform/text/utf8.h"

namespace qm::filter {

namespace {

// Bytes of the character starting at `at`; a byte that begins no valid
// sequence counts as a character of its own.
std::size_t char_length(std::string_view s, std::size_t at) { return text::decode_utf8(s, at).length; }

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0, t = 0;
  std::size_t star = kNone, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p;
      mark = t;
      ++p;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t pl = char_length(pattern, p);
      std::size_t tl = char_length(text, t);
      if (pl == tl && pattern.compare(p, pl, text, t, tl) == 0) {
        p += pl;
        t += tl;
        continue;
      }
    }
    if (star == kNone) return false;
    p = star + 1;
    mark += char_length(text, mark);
    t = mark;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace qm::filter
