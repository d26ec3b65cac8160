// Large blocks of memory the system may back with large pages. Where the
// system makes a process take a fault for every small page it first touches,
// a block of many megabytes costs more in faults than in what is written to
// it; a large page takes one fault for hundreds of small ones.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace qm::memory {

// The smallest block worth advising: one large page.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Asks the system to back the large pages that [data, data + size) reaches
// into with large pages when they are first touched. A block smaller than a
// large page, or a system without them, is left as it is; the memory reads
// and writes the same either way.
void prefer_large_pages(void* data, std::size_t size);

// A capacity of at least `bytes` to reserve for a string or vector of bytes
// so that the C library maps its block for it alone from one large-page
// boundary to another (where the system places such mappings so): then
// every large page the bytes reach into can be one, where a block that
// starts or ends within a large page keeps small pages there, each a fault
// of its own when first touched. Below a large page, `bytes`.
std::size_t large_page_capacity(std::size_t bytes);

// An allocator whose blocks of a large page and more are advised so.
template <class T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) return std::allocator<T>().allocate(n);
    // Aligned to a large page, so that the allocator's own words before the
    // block do not touch its first large page before it is advised.
    void* block = ::operator new(bytes, std::align_val_t{kLargePage});
    prefer_large_pages(block, bytes);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargePage) return std::allocator<T>().deallocate(block, n);
    ::operator delete(block, std::align_val_t{kLargePage});
  }

  template <class U>
  friend bool operator==(const LargePageAllocator&, const LargePageAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace qm::memory
