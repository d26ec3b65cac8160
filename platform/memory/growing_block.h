// A block of bytes that grows to hold what is not known in advance (a line
// longer than one read) and copies each byte it keeps a bounded number of
// times however large it grows: small, it comes from the C library's heap,
// where a copy costs little; from a large page on, it is a mapping of its
// own, aligned to a large page and advised to be backed by large pages,
// which the system grows in place or moves by its pages, not its bytes.
#pragma once

#include <cstddef>

namespace qm::memory {

class GrowingBlock {
 public:
  GrowingBlock() = default;
  ~GrowingBlock();
  GrowingBlock(GrowingBlock&& other) noexcept;
  GrowingBlock& operator=(GrowingBlock&&) = delete;

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  // Room for at least `least` bytes, keeping the first `kept`: twice the
  // room there was, but no more than `most` (at least `least`), a mapping
  // rounded up to whole large pages. False, the block as it was, when it
  // would not grow (`least` within the room it has), when `kept` is more than
  // the room it has, when `least` is more
  // than memory can address once rounded, or when the system has no memory
  // for it.
  bool grow(std::size_t least, std::size_t most, std::size_t kept);

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;  // a mapping of its own, else from the C library's heap
};

}  // namespace qm::memory
