#include "platform/memory/large_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

// Linux 6.1 and later; the C library's headers may not name it yet.
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace qm::memory {

void prefer_large_pages(void* data, std::size_t size) {
  if (size < kLargePage) return;
  // Every large page the block reaches into: a large block is most often
  // mapped for it alone, with the allocator's own words before it and room
  // after it on its outer pages.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t mask = ~(std::uintptr_t{kLargePage} - 1);
  const std::uintptr_t first = begin & mask;
  const std::uintptr_t last = (begin + size + kLargePage - 1) & mask;
  // Advice only: a system that declines it, or a range that reaches past the
  // mapping, keeps small pages where it must.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  // The first may already hold a small page the allocator wrote its words
  // into, which keeps the rest of that large page small: it is made large
  // now. Not when the block starts the large page: then nothing before it is
  // there, and making large what holds nothing yet only waits on the system.
  if (first != begin) (void)::madvise(reinterpret_cast<void*>(first), kLargePage, MADV_COLLAPSE);
}

std::size_t large_page_capacity(std::size_t bytes) {
  if (bytes < kLargePage) return bytes;
  // Room for the allocator's own words before the block and a string's
  // terminator after it: a block that leaves this much of whole large pages
  // is mapped as those pages, as the mapping is rounded up to whole pages.
  constexpr std::size_t kRoom = 4096;
  if (bytes > std::numeric_limits<std::size_t>::max() - kRoom - kLargePage) return bytes;
  const std::size_t pages = (bytes + kRoom + kLargePage - 1) / kLargePage;
  return pages * kLargePage - kRoom;
}

}  // namespace qm::memory
