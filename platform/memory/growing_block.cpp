// Blocks of bytes that grow by moving their pages.
#include "platform/memory/growing_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/memory/large_pages.h"

namespace qm::memory {

namespace {

// A mapping of `size` bytes (a multiple of a large page) that starts on a
// large page, so that every page of it can be one; null when the system has
// no room for it.
char* map_block(std::size_t size) {
  constexpr std::size_t kAlign = kLargePage;
  const std::size_t span = size + kAlign;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (begin + kAlign - 1) & ~(std::uintptr_t{kAlign} - 1);
  if (aligned > begin) ::munmap(mapped, aligned - begin);
  if (const std::size_t after = begin + span - (aligned + size); after > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + size), after);
  }
  auto* block = reinterpret_cast<char*>(aligned);
  prefer_large_pages(block, size);
  return block;
}

}  // namespace

GrowingBlock::~GrowingBlock() {
  if (mapped_) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
}

GrowingBlock::GrowingBlock(GrowingBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

bool GrowingBlock::grow(std::size_t least, std::size_t most, std::size_t kept) {
  // A block only grows, and keeps only bytes it holds; a size is rounded up
  // to a large page and mapped with one more for alignment, which must not
  // wrap.
  constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max() / 2 - 2 * kLargePage;
  if (least <= capacity_ || least > kLargest || kept > capacity_) return false;
  std::size_t size = std::max(least, std::min({capacity_ * 2, most, kLargest}));
  if (size < kLargePage && !mapped_) {
    // Small blocks come from the heap; a copy of one costs little.
    void* grown = std::realloc(data_, size);
    if (grown == nullptr) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = size;
    return true;
  }
  size = (size + kLargePage - 1) / kLargePage * kLargePage;
  if (!mapped_) {
    char* block = map_block(size);
    if (block == nullptr) return false;
    if (kept > 0) std::memcpy(block, data_, kept);
    std::free(data_);
    data_ = block;
  } else if (void* in_place = ::mremap(data_, capacity_, size, 0); in_place != MAP_FAILED) {
    prefer_large_pages(data_, size);
  } else {
    // Moved whole to a mapping that starts on a large page, as the system
    // would move its large pages: their pages change place, not their bytes.
    char* target = map_block(size);
    if (target == nullptr) return false;
    void* moved = ::mremap(data_, capacity_, size, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
      ::munmap(target, size);
      return false;
    }
    data_ = static_cast<char*>(moved);
    prefer_large_pages(data_, size);
  }
  mapped_ = true;
  capacity_ = size;
  return true;
}

}  // namespace qm::memory
