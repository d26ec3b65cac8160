#include "core/queue/sieve.h"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/ascii.h"

namespace qm::queue {
namespace {

// Where `needle` (not empty) first occurs in `hay` at or after `from`, or
// npos. Candidates are the places where the needle's first and last bytes
// both match, found 16 at a time; each is then compared whole. (A search
// that anchors on the first byte alone stops at every quote of a JSON line.)
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  if (hay.size() < n || from > hay.size() - n) return std::string_view::npos;
  std::size_t i = from;
#if defined(__SSE2__)
  if (n >= 2) {
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + n - 1 + 16 <= hay.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i + n - 1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(hay.data() + at + 1, needle.data() + 1, n - 2) == 0) return at;
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; i + n <= hay.size(); ++i) {
    if (hay[i] == needle.front() && std::memcmp(hay.data() + i, needle.data(), n) == 0) return i;
  }
  return std::string_view::npos;
}

// JSON white space before a value.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

StringSieve::StringSieve(std::string_view text) : text_(text) {
  if (text.empty()) two_spellings_ = false;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) two_spellings_ = false;
  }
}

bool StringSieve::may_hold(std::string_view line) const {
  if (!two_spellings_) return true;
  // One sweep looks for both spellings: a backslash followed by `u`, and the
  // text between quotes (anchored on its first and last bytes, which are
  // rarer in JSON than a quote).
  const char* const p = line.data();
  const std::size_t size = line.size();
  const std::size_t n = text_.size();
  auto escape_at = [&](std::size_t at) { return at + 1 < size && p[at + 1] == 'u'; };
  auto quoted_at = [&](std::size_t at) {
    return at > 0 && p[at - 1] == '"' && at + n < size && p[at + n] == '"' &&
           std::memcmp(p + at, text_.data(), n) == 0;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i first = _mm_set1_epi8(text_.front());
  const __m128i last = _mm_set1_epi8(text_.back());
  for (; i + n - 1 + 16 <= size; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + n - 1));
    auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, backslash)));
    auto anchors = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; slashes != 0; slashes &= slashes - 1) {
      if (escape_at(i + static_cast<std::size_t>(__builtin_ctz(slashes)))) return true;
    }
    for (; anchors != 0; anchors &= anchors - 1) {
      if (quoted_at(i + static_cast<std::size_t>(__builtin_ctz(anchors)))) return true;
    }
  }
#endif
  // What the sweep left: fewer than 16 places the quoted text can start at,
  // and the last bytes for a backslash.
  for (std::size_t at = i; at + n < size; ++at) {
    if (p[at] == text_.front() && quoted_at(at)) return true;
  }
  for (const char* at = p + i; at < p + size;) {
    const void* slash = std::memchr(at, '\\', static_cast<std::size_t>(p + size - at));
    if (slash == nullptr) return false;
    const std::size_t k = static_cast<std::size_t>(static_cast<const char*>(slash) - p);
    if (escape_at(k)) return true;
    at = p + k + 1;
  }
  return false;
}

UnsignedSieve::UnsignedSieve(std::uint64_t n) : digits_(std::to_string(n)) {}

bool UnsignedSieve::may_hold(std::string_view line) const {
  for (std::size_t at = find_bytes(line, digits_, 0); at != std::string_view::npos;
       at = find_bytes(line, digits_, at + 1)) {
    const std::size_t end = at + digits_.size();
    const bool digit_before = at > 0 && text::is_ascii_digit(line[at - 1]);
    const bool digit_after = end < line.size() && text::is_ascii_digit(line[end]);
    if (!digit_before && !digit_after) return true;
  }
  return false;
}

std::optional<std::uint64_t> leading_id(std::string_view line) {
  // Looked at a byte at a time: this runs on every line of a long log.
  constexpr std::string_view kEvent = "{\"event\":\"";
  constexpr std::string_view kId = "\"id\":";
  const char* at = line.data();
  const char* const end = line.data() + line.size();
  if (line.starts_with(kEvent)) {
    at += kEvent.size();
    while (at < end && *at != '"' && *at != '\\') ++at;
    if (at == end || *at != '"' || end - at < 2 || at[1] != ',') return std::nullopt;
    at += 2;
  } else if (line.starts_with('{')) {
    at += 1;
  } else {
    return std::nullopt;
  }
  if (static_cast<std::size_t>(end - at) < kId.size() || std::string_view(at, kId.size()) != kId) return std::nullopt;
  at += kId.size();
  std::uint64_t id = 0;
  auto [stop, error] = std::from_chars(at, end, id);
  if (error != std::errc() || stop == at || stop == end || (*stop != ',' && *stop != '}')) return std::nullopt;
  static const StringSieve kIdKey("id");
  if (kIdKey.may_hold(std::string_view(stop, static_cast<std::size_t>(end - stop)))) return std::nullopt;
  return id;
}

void IdCeiling::see(std::string_view line) {
  if (!known_) return;
  std::size_t first = 0;
  while (first < line.size() && is_json_space(line[first])) ++first;
  if (first == line.size() || line[first] != '{') return;
  std::optional<std::uint64_t> id = leading_id(line);
  if (!id) {
    known_ = false;
    return;
  }
  if (!any_ || *id > highest_) highest_ = *id;
  any_ = true;
}

}  // namespace qm::queue
