// Scanning string bytes several at a time, for the reader and the writer:
// how long the run at the start of a block is before the first byte that
// needs a closer look. 16 bytes a step with SSE2, 8 with plain words
// elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::json::detail {

// Bytes before the first `"`, `\`, control character (below 0x20) or, when
// `stop_at_high` is set, byte of 0x80 or above; `n` when there is none.
template <bool stop_at_high>
inline std::size_t plain_run(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i low_max = _mm_set1_epi8(0x1f);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    if constexpr (stop_at_high) {
      // As signed bytes, both control characters and bytes from 0x80 are below 0x20.
      stop = _mm_or_si128(stop, _mm_cmplt_epi8(v, space));
    } else {
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(v, low_max), low_max));
    }
    if (const int mask = _mm_movemask_epi8(stop)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    // A high bit per byte that may stop the run (exactly for zero bytes of
    // the xors; below 0x20 via the borrow of w - 0x20, which may also flag
    // bytes of 0x80 and above): the bytes are then looked at one by one.
    auto zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::uint64_t maybe = zero(w ^ (kOnes * '"')) | zero(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh);
    if constexpr (stop_at_high) maybe |= w & kHigh;
    if (maybe) break;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (stop_at_high && c >= 0x80)) return i;
  }
  return n;
}

}  // namespace qm::json::detail
