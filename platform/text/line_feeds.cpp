// Vectorised line counting. For line feeds, each vector step compares 16 or
// 32 bytes with '\n' and subtracts the all-ones lanes from byte counters;
// every 255 steps (before a lane can wrap) the counters are summed with one
// SAD. For filled lines, each step turns 64 bytes into bit masks (see `step`).
#include "platform/text/line_feeds.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/text/processor.h"
#include "platform/text/record_space.h"

namespace qm::text {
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

// Filled lines, 64 bytes a step: `lf` marks the line feeds and `space` the
// bytes of `kLineSpace`. A line is blank when a run of `space` bits starts
// where it starts and reaches its line feed; adding the line starts (the bit
// after each line feed, and the carried-in line) to `space` carries each such
// start through its run and onto that line feed, and nowhere else onto a line
// feed. The carry out of the block says the line under way is blank so far.
struct Block {
  std::uint64_t filled_ends;  // the line feeds that end filled lines
  bool blank_after;
};

inline Block step(std::uint64_t lf, std::uint64_t space, bool blank) {
  const unsigned __int128 sum = static_cast<unsigned __int128>(lf << 1) + space + (blank ? 1u : 0u);
  const std::uint64_t blank_ends = static_cast<std::uint64_t>(sum) & lf;
  return Block{lf & ~blank_ends, (sum >> 64) != 0 || (lf >> 63) != 0};
}

// The masks of 64 bytes, one way per instruction set. The vector ones
// compare with each byte of `kLineSpace` and or the lanes together, so they
// follow the definition as the byte-at-a-time test does.
struct MasksPortable {
  std::uint64_t operator()(const char* p, std::uint64_t& space) const {
    std::uint64_t lf = 0;
    space = 0;
    for (int i = 0; i < 64; ++i) {
      lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
      space |= static_cast<std::uint64_t>(is_line_space(p[i])) << i;
    }
    return lf;
  }
};

constexpr auto kEachLineSpace = std::make_index_sequence<kLineSpace.size()>();

// Where a walk over whole blocks stopped: it takes blocks while their filled
// line ends stay below `most`, and leaves the block that reaches it untaken
// (the line under way as before it), with that block's ends.
struct Walk {
  std::size_t done = 0;
  std::uint64_t count = 0;
  std::optional<std::uint64_t> stop_ends;
};

// Inlined into one loop per instruction set, so the mask step inlines too.
template <class Masks>
__attribute__((always_inline)) inline Walk walk_blocks(const char* p, std::size_t n, bool& blank, std::uint64_t most,
                                                       Masks masks) {
  Walk walk;
  for (; walk.done + 64 <= n; walk.done += 64) {
    std::uint64_t space;
    const std::uint64_t lf = masks(p + walk.done, space);
    const Block block = step(lf, space, blank);
    const auto here = static_cast<std::uint64_t>(__builtin_popcountll(block.filled_ends));
    if (walk.count + here >= most) {
      walk.stop_ends = block.filled_ends;
      return walk;
    }
    walk.count += here;
    blank = block.blank_after;
  }
  return walk;
}

Walk walk_portable(const char* p, std::size_t n, bool& blank, std::uint64_t most) {
  return walk_blocks(p, n, blank, most, MasksPortable{});
}

#if defined(__x86_64__)

struct MasksSse2 {
  template <std::size_t... I>
  static __m128i line_space(__m128i v, std::index_sequence<I...>) {
    return (_mm_cmpeq_epi8(v, _mm_set1_epi8(kLineSpace[I])) | ...);
  }
  std::uint64_t operator()(const char* p, std::uint64_t& space) const {
    std::uint64_t lf = 0;
    space = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i s = line_space(v, kEachLineSpace);
      const auto lane_lf = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
      lf |= static_cast<std::uint64_t>(lane_lf) << (16 * i);
      space |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(s))) << (16 * i);
    }
    return lf;
  }
};

Walk walk_sse2(const char* p, std::size_t n, bool& blank, std::uint64_t most) {
  return walk_blocks(p, n, blank, most, MasksSse2{});
}

struct MasksAvx2 {
  template <std::size_t... I>
  __attribute__((target("avx2"))) static std::uint32_t lane_space(__m256i v, std::index_sequence<I...>) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8((_mm256_cmpeq_epi8(v, _mm256_set1_epi8(kLineSpace[I])) | ...)));
  }
  __attribute__((target("avx2"))) std::uint64_t operator()(const char* p, std::uint64_t& space) const {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lf = _mm256_set1_epi8('\n');
    space = lane_space(x, kEachLineSpace) | static_cast<std::uint64_t>(lane_space(y, kEachLineSpace)) << 32;
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, lf))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(y, lf))))
               << 32;
  }
};

__attribute__((target("avx2"))) Walk walk_avx2(const char* p, std::size_t n, bool& blank, std::uint64_t most) {
  return walk_blocks(p, n, blank, most, MasksAvx2{});
}

#endif

// Whole blocks with the masks of the path chosen.
Walk walk(const char* p, std::size_t n, bool& blank, std::uint64_t most) {
  switch (chosen_path()) {
#if defined(__x86_64__)
    case Path::Avx2:
      return walk_avx2(p, n, blank, most);
    case Path::Sse2:
      return walk_sse2(p, n, blank, most);
#endif
    default:
      return walk_portable(p, n, blank, most);
  }
}

// The bytes from `i` on, one at a time, while fewer than `most` filled lines
// have ended: returns the offset past the line feed that ends the `most`-th,
// or none having taken them all; `count` counts the ends taken.
std::optional<std::size_t> bytes_one_by_one(const char* p, std::size_t i, std::size_t n, bool& blank,
                                            std::uint64_t& count, std::uint64_t most) {
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      const bool filled = !blank;
      blank = true;
      if (filled && ++count == most) return i + 1;
    } else if (!is_line_space(p[i])) {
      blank = false;
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t FilledLines::count(std::string_view bytes) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  const Walk blocks = walk(bytes.data(), bytes.size(), blank_, kAll);
  std::uint64_t count = blocks.count;
  bytes_one_by_one(bytes.data(), blocks.done, bytes.size(), blank_, count, kAll);
  return count;
}

std::optional<std::size_t> FilledLines::find(std::string_view bytes, std::uint64_t n) {
  if (n == 0) return 0;
  const Walk blocks = walk(bytes.data(), bytes.size(), blank_, n);
  if (blocks.stop_ends) {
    std::uint64_t ends = *blocks.stop_ends;
    for (std::uint64_t k = blocks.count + 1; k < n; ++k) ends &= ends - 1;  // drop the lower ones
    blank_ = true;
    return blocks.done + static_cast<std::size_t>(__builtin_ctzll(ends)) + 1;
  }
  std::uint64_t count = blocks.count;
  return bytes_one_by_one(bytes.data(), blocks.done, bytes.size(), blank_, count, n);
}

std::uint64_t count_line_feeds(std::string_view bytes) {
  switch (chosen_path()) {
#if defined(__x86_64__)
    case Path::Avx2:
      return count_avx2(bytes.data(), bytes.size());
    case Path::Sse2:
      return count_sse2(bytes.data(), bytes.size());
#endif
    default:
      return count_portable(bytes.data(), bytes.size());
  }
}

}  // namespace qm::text
