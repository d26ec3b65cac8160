/*
 * Lists the usable instruction sets once, narrowest first, and keeps the choice in one atomic
 * byte. The first request stores the list's last entry there. `ScopedPath` overwrites the byte for
 * all threads and puts the earlier value back when destroyed.
 */
#include "platform/text/processor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qm::text {
namespace {

std::vector<Path> find_paths() {
  std::vector<Path> paths = {Path::Portable};
#if defined(__SSE2__)
  paths.push_back(Path::Sse2);
#endif
#if defined(__x86_64__)
  // Needed where this runs before the program's constructors have.
  __builtin_cpu_init();
  // Must stay the last push: `choose_path` takes the back of the list as the widest.
  if (__builtin_cpu_supports("avx2")) paths.push_back(Path::Avx2);
#endif
  return paths;
}

}  // namespace

std::span<const Path> available_paths() {
  static const std::vector<Path> paths = find_paths();
  return paths;
}

Path detail::choose_path() {
  const Path widest = available_paths().back();
  // Relaxed order is enough, as the byte guards no other data.
  chosen_path.store(static_cast<std::uint8_t>(widest), std::memory_order_relaxed);
  return widest;
}

std::string_view path_name(Path path) {
  switch (path) {
    case Path::Portable:
      return "portable";
    case Path::Sse2:
      return "sse2";
    case Path::Avx2:
      return "avx2";
  }
  return "unknown";
}

// `before_` is 0 when no path was chosen yet; restoring 0 makes the next `chosen_path()` choose
// afresh.
ScopedPath::ScopedPath(Path path) : before_(detail::chosen_path.load(std::memory_order_relaxed)) {
  const std::span<const Path> paths = available_paths();
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    std::fprintf(stderr, "qm::text::ScopedPath: the %.*s path is not available here\n",
                 static_cast<int>(path_name(path).size()), path_name(path).data());
    std::abort();
  }
  detail::chosen_path.store(static_cast<std::uint8_t>(path), std::memory_order_relaxed);
}

ScopedPath::~ScopedPath() { detail::chosen_path.store(before_, std::memory_order_relaxed); }

}  // namespace qm::text
