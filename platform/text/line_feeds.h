// Counting lines in a block of bytes at memory speed: 32 bytes a step where
// the processor has AVX2, 16 with SSE2, 8 (or 1) as a portable fallback, as
// platform/text/processor.h chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/processor.h"

namespace qm::text {

// The number of line feed bytes (10) in `bytes`.
std::uint64_t count_line_feeds(std::string_view bytes);

// Calls `at_line_feed(offset)` for each line feed of `bytes`, in order, while
// it returns true; false when it stopped. The line feeds of 64 bytes are found
// at once, so lines of a few dozen bytes cost no search call each.
template <class AtLineFeed>
bool for_each_line_feed(std::string_view bytes, AtLineFeed&& at_line_feed) {
  const char* const p = bytes.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // The SSE2 loop serves the wider paths too.
  if (bytes.size() >= 64 && chosen_path() >= Path::Sse2) {
    const __m128i feed = _mm_set1_epi8('\n');
    auto mask16 = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed))));
    };
    for (; i + 64 <= bytes.size(); i += 64) {
      std::uint64_t mask = mask16(i) | mask16(i + 16) << 16 | mask16(i + 32) << 32 | mask16(i + 48) << 48;
      for (; mask != 0; mask &= mask - 1) {
        if (!at_line_feed(i + static_cast<std::size_t>(__builtin_ctzll(mask)))) return false;
      }
    }
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (p[i] == '\n' && !at_line_feed(i)) return false;
  }
  return true;
}

// The lines of a log fed in pieces, as its readers take them: a line is
// filled when it holds a byte that is not record space (`is_filled_line` of
// platform/text/record_space.h), and only a line feed ends a line, so the
// bytes after the last one end none.
class FilledLines {
 public:
  // How many line feeds in `bytes` end filled lines, the line under way
  // carried over from the bytes fed before.
  std::uint64_t count(std::string_view bytes);
  // The offset in `bytes` just past the line feed that ends the `n`-th filled
  // line in them (from 1), having fed the bytes before it; none when fewer end
  // in them, having fed them all.
  std::optional<std::size_t> find(std::string_view bytes, std::uint64_t n);

 private:
  bool blank_ = true;  // the line under way holds only white space so far
};

}  // namespace qm::text
