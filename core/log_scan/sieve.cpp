#include "core/log_scan/sieve.h"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/json/reader.h"
#include "platform/text/ascii.h"
#include "platform/text/processor.h"

namespace qm::queue {
namespace {

using text::Path;

// Where `needle` (not empty) first occurs in `hay` at or after `from`, or
// npos. Candidates are the places where the needle's first and last bytes
// both match, found 16 at a time; each is then compared whole. (A search
// that anchors on the first byte alone stops at every quote of a JSON line.)
std::size_t find_bytes(std::string_view hay, std::string_view needle, std::size_t from) {
  const std::size_t n = needle.size();
  if (hay.size() < n || from > hay.size() - n) return std::string_view::npos;
  std::size_t i = from;
#if defined(__SSE2__)
  if (n >= 2 && text::chosen_path() >= Path::Sse2) {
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

}  // namespace

StringSieve::StringSieve(std::string_view text) : text_(text) {
  if (text.empty()) two_spellings_ = false;
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20) two_spellings_ = false;
  }
}

bool StringSieve::may_hold(std::string_view line) const {
  if (!two_spellings_) return true;
  // Sweeps look for both spellings: a backslash followed by `u`, and the
  // text between quotes (anchored on its first and last bytes, which are
  // rarer in JSON than a quote). The last block of each sweep ends at the
  // line's end, overlapping the one before, so no byte is left for a slower
  // loop.
  const char* const p = line.data();
  const std::size_t size = line.size();
  const std::size_t n = text_.size();
  auto escape_at = [&](std::size_t at) { return at + 1 < size && p[at + 1] == 'u'; };
  auto quoted_at = [&](std::size_t at) {
    return at > 0 && p[at - 1] == '"' && at + n < size && p[at + n] == '"' &&
           std::memcmp(p + at, text_.data(), n) == 0;
  };
#if defined(__SSE2__)
  if (size >= 16 + n && text::chosen_path() >= Path::Sse2) {
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i first = _mm_set1_epi8(text_.front());
    const __m128i last = _mm_set1_epi8(text_.back());
    auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
    // Each looks at the 16 places from `at` on; `block` holds their bytes.
    auto any_escape = [&](std::size_t at, __m128i block) {
      for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, backslash))); bits != 0;
           bits &= bits - 1) {
        if (escape_at(at + static_cast<std::size_t>(__builtin_ctz(bits)))) return true;
      }
      return false;
    };
    auto any_quoted = [&](std::size_t at, __m128i block) {
      const __m128i ends = _mm_cmpeq_epi8(load(at + n - 1), last);
      for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(block, first), ends)));
           bits != 0; bits &= bits - 1) {
        if (quoted_at(at + static_cast<std::size_t>(__builtin_ctz(bits)))) return true;
      }
      return false;
    };
    std::size_t i = 0;
    for (; i + 16 + n <= size; i += 16) {
      const __m128i block = load(i);
      if (any_escape(i, block) || any_quoted(i, block)) return true;
    }
    // The quoted text starts at most at size - n - 1, which this block reaches.
    if (any_quoted(size - 16 - n, load(size - 16 - n))) return true;
    for (; i + 16 <= size; i += 16) {
      if (any_escape(i, load(i))) return true;
    }
    return i < size && any_escape(size - 16, load(size - 16));
  }
#endif
  for (std::size_t at = 0; at < size; ++at) {
    if (p[at] == '\\' && escape_at(at)) return true;
    if (p[at] == text_.front() && quoted_at(at)) return true;
  }
  return false;
}

namespace {

// The places of one search for a text's spellings: whether one starts there.
struct SpellingPlaces {
  const char* p;
  std::size_t size;
  std::string_view text;

  bool escape(std::size_t at) const { return p[at] == '\\' && at + 1 < size && p[at + 1] == 'u'; }
  // `at` is the opening quote. The sweeps have matched the text's first and
  // last bytes; a text of two bytes or fewer needs no further comparing.
  bool quoted(std::size_t at) const {
    const std::size_t n = text.size();
    return p[at] == '"' && at + n + 1 < size && p[at + n + 1] == '"' &&
           (n <= 2 ? p[at + 1] == text.front() && p[at + n] == text.back()
                   : std::memcmp(p + at + 1, text.data(), n) == 0);
  }
};

// A block of places from `i` on holds the backslashes there and the places
// followed by the text's first byte with its last byte where it would end;
// both kinds are taken in the order of their places. Each sweep goes on
// while a whole block fits, leaving `i` where it stopped.
#if defined(__x86_64__)
template <class OnPlace>
[[gnu::target("avx2")]] bool spelling_blocks_32(const SpellingPlaces& s, std::size_t& i, OnPlace& on_place) {
  const std::size_t n = s.text.size();
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i first = _mm256_set1_epi8(s.text.front());
  const __m256i last = _mm256_set1_epi8(s.text.back());
  for (; i + n + 32 <= s.size; i += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.p + i));
    const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.p + i + 1));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.p + i + n));
    const auto escapes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, backslash)));
    const auto quoted = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
    for (std::uint32_t bits = escapes | quoted; bits != 0; bits &= bits - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctz(bits));
      const std::size_t at = i + k;
      if ((((escapes >> k) & 1u) != 0 ? s.escape(at) : s.quoted(at)) && on_place(at)) return true;
    }
  }
  return false;
}
#endif

#if defined(__SSE2__)
template <class OnPlace>
bool spelling_blocks_16(const SpellingPlaces& s, std::size_t& i, OnPlace& on_place) {
  const std::size_t n = s.text.size();
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i first = _mm_set1_epi8(s.text.front());
  const __m128i last = _mm_set1_epi8(s.text.back());
  auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.p + at)); };
  for (; i + n + 16 <= s.size; i += 16) {
    const auto escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load(i), backslash)));
    const auto quoted = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load(i + 1), first), _mm_cmpeq_epi8(load(i + n), last))));
    for (unsigned bits = escapes | quoted; bits != 0; bits &= bits - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctz(bits));
      const std::size_t at = i + k;
      if ((((escapes >> k) & 1u) != 0 ? s.escape(at) : s.quoted(at)) && on_place(at)) return true;
    }
  }
  return false;
}
#endif

// Calls `on_place(at)` for each place from `from` on where a spelling may
// start, in order, until it returns true: the sweeps of the path chosen,
// then each narrower one's for what is left.
template <class OnPlace>
void for_each_place(const SpellingPlaces& places, std::size_t from, OnPlace&& on_place) {
  std::size_t i = from;
#if defined(__SSE2__)
  const Path path = text::chosen_path();
#if defined(__x86_64__)
  if (path >= Path::Avx2 && spelling_blocks_32(places, i, on_place)) return;
#endif
  if (path >= Path::Sse2 && spelling_blocks_16(places, i, on_place)) return;
#endif
  for (; i < places.size; ++i) {
    if ((places.escape(i) || places.quoted(i)) && on_place(i)) return;
  }
}

}  // namespace

std::size_t StringSieve::next_spelling(std::string_view bytes, std::size_t from) const {
  std::size_t found = std::string_view::npos;
  for_each_place(SpellingPlaces{bytes.data(), bytes.size(), text_}, from, [&](std::size_t at) {
    found = at;
    return true;
  });
  return found;
}

void StringSieve::all_spellings(std::string_view bytes, std::vector<std::size_t>& places) const {
  for_each_place(SpellingPlaces{bytes.data(), bytes.size(), text_}, 0, [&](std::size_t at) {
    places.push_back(at);
    return false;
  });
}

bool AheadSieve::search(const transport::RecordView& record) {
  if (!sieve_.has_two_spellings()) return true;
  const char* const begin = record.ahead.data();
  const char* const end = begin + record.bytes.size();
  if (piece_ != record.piece || next_ < begin) {
    const std::size_t at = sieve_.next_spelling(record.ahead, 0);
    next_ = begin + (at == std::string_view::npos ? record.ahead.size() : at);
    piece_ = record.piece;
  }
  return next_ < end && sieve_.may_hold(record.bytes);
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

namespace {

// The key `id` in any spelling: looked for after a line's leading id.
const StringSieve& id_key() {
  static const StringSieve sieve("id");
  return sieve;
}

// JSON white space before a value, then a `{`.
bool may_be_object(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && json::is_space(line[first])) ++first;
  return first < line.size() && line[first] == '{';
}

}  // namespace

std::optional<LeadingId> read_leading_id(std::string_view line) {
  // Looked at a byte at a time (no search): this runs on every line of a
  // long log.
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
  // Up to 19 digits cannot overflow; a longer run is left to from_chars,
  // which tells.
  std::uint64_t id = 0;
  const char* stop = at;
  while (stop < end && stop - at < 19 && text::is_ascii_digit(*stop)) id = id * 10 + static_cast<unsigned>(*stop++ - '0');
  if (stop < end && text::is_ascii_digit(*stop)) {
    auto [long_stop, error] = std::from_chars(at, end, id);
    if (error != std::errc()) return std::nullopt;
    stop = long_stop;
  }
  if (stop == at || stop == end || (*stop != ',' && *stop != '}')) return std::nullopt;
  return LeadingId{id, static_cast<std::size_t>(stop - line.data())};
}

std::optional<std::uint64_t> leading_id(std::string_view line) {
  std::optional<LeadingId> head = read_leading_id(line);
  if (!head || id_key().may_hold(line.substr(head->rest))) return std::nullopt;
  return head->id;
}

void IdCeiling::see(std::string_view line) {
  if (!known_ || !may_be_object(line)) return;
  note(leading_id(line));
}

void IdCeiling::see(const transport::RecordView& record) {
  if (!known_ || !may_be_object(record.bytes)) return;
  std::optional<LeadingId> head = read_leading_id(record.bytes);
  if (head && key_after(record, head->rest)) head.reset();
  note(head ? std::optional<std::uint64_t>(head->id) : std::nullopt);
}

void IdCeiling::merge(const IdCeiling& other) {
  known_ = known_ && other.known_;
  if (other.any_ && (!any_ || other.highest_ > highest_)) highest_ = other.highest_;
  any_ = any_ || other.any_;
}

void IdCeiling::note(std::optional<std::uint64_t> id) {
  if (!id) {
    known_ = false;
    return;
  }
  if (!any_ || *id > highest_) highest_ = *id;
  any_ = true;
}

bool IdCeiling::key_after(const transport::RecordView& record, std::size_t rest) {
  // Every place of the piece where the key may be spelled, found in one
  // sweep from the first record asked about; records come in order, so the
  // places before a record's rest are behind for good.
  if (piece_ != record.piece) {
    piece_ = record.piece;
    base_ = record.ahead.data();
    places_.clear();
    next_place_ = 0;
    id_key().all_spellings(record.ahead, places_);
  }
  const std::size_t start = static_cast<std::size_t>(record.bytes.data() - base_);
  while (next_place_ < places_.size() && places_[next_place_] < start + rest) ++next_place_;
  if (next_place_ == places_.size() || places_[next_place_] >= start + record.bytes.size()) return false;
  return id_key().may_hold(record.bytes.substr(rest));
}

}  // namespace qm::queue
