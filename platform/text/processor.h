// Which instruction set the vector loops over bytes take (the line feeds and
// filled lines of platform/text, the queue's byte sieves): chosen in this one
// place, once, as the widest the build and the processor have. Tests force
// each path in turn, so that the narrower loops run under test on a machine
// that would never choose them.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

namespace qm::text {

// Ordered from narrowest to widest: a loop of one path may leave what it
// cannot take in whole vectors to a narrower path's loop.
enum class Path : std::uint8_t { Portable = 1, Sse2, Avx2 };

namespace detail {
// The path taken, or 0 before the first loop asks.
inline std::atomic<std::uint8_t> chosen_path{0};
Path choose_path();
}  // namespace detail

// The path the loops take. Once chosen it costs one load, so a loop's
// dispatch reads it on every call.
inline Path chosen_path() {
  const std::uint8_t path = detail::chosen_path.load(std::memory_order_relaxed);
  if (path == 0) [[unlikely]] return detail::choose_path();
  return static_cast<Path>(path);
}

// Every path the build has and this processor runs, narrowest first: the
// last is the one chosen unless forced.
std::span<const Path> available_paths();

// "portable", "sse2" or "avx2".
std::string_view path_name(Path path);

// For tests: the loops of every thread take `path`, which must be one of
// `available_paths()`, while this lives; the path before it is taken again
// after. Set it before loops run on other threads, as a test's fixture does.
class ScopedPath {
 public:
  explicit ScopedPath(Path path);
  ~ScopedPath();
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::uint8_t before_;
};

}  // namespace qm::text
