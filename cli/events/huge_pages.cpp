// Huge-page hints through madvise.
#include "cli/events/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace qm::events {

// Trims the buffer inward to whole pages, because madvise requires a page-aligned start, and
// discards the call's result.
void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // From 4 MiB up, the range holds at least one aligned 2 MiB block wherever it starts.
  if (size < 2 * kHugePage) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qm::events
