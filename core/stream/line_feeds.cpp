// Vectorised line-feed counting. Each vector step compares 16 or 32 bytes
// with '\n' and subtracts the all-ones lanes from byte counters; every 255
// steps (before a lane can wrap) the counters are summed with one SAD.
#include "core/stream/line_feeds.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qm::stream {
namespace {

// Eight bytes at a time: a zero byte in `word ^ ones * '\n'` marks a line
// feed; the exact zero-byte test keeps carries from miscounting.
std::uint64_t count_portable(const char* p, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    const std::uint64_t x = word ^ (kOnes * '\n');
    // High bit set exactly in the bytes of `x` that are zero.
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    count += static_cast<std::uint64_t>(__builtin_popcountll(zero));
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

#if defined(__x86_64__)

std::uint64_t count_sse2(const char* p, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i + 16 <= n) {
    __m128i acc = _mm_setzero_si128();
    for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, lf));
    }
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
  }
  return count + count_portable(p + i, n - i);
}

__attribute__((target("avx2"))) std::uint64_t count_avx2(const char* p, std::size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n');
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i + 64 <= n) {
    // Two accumulators keep two loads in flight per step.
    __m256i a = _mm256_setzero_si256();
    __m256i b = _mm256_setzero_si256();
    for (int steps = 0; steps < 255 && i + 64 <= n; ++steps, i += 64) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
      a = _mm256_sub_epi8(a, _mm256_cmpeq_epi8(x, lf));
      b = _mm256_sub_epi8(b, _mm256_cmpeq_epi8(y, lf));
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero));
    count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  return count + count_sse2(p + i, n - i);
}

#endif

}  // namespace

std::uint64_t count_line_feeds(std::string_view bytes) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return count_avx2(bytes.data(), bytes.size());
  return count_sse2(bytes.data(), bytes.size());
#else
  return count_portable(bytes.data(), bytes.size());
#endif
}

}  // namespace qm::stream
