// A block that grows from the heap to a mapping of its own and on keeps the
// bytes it is told to keep, and grows no further than it is allowed.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "platform/memory/growing_block.h"
#include "platform/memory/large_pages.h"

namespace qm::memory {
namespace {

char byte_at(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

TEST(GrowingBlock, KeepsItsBytesFromTheHeapToAMappingAndOn) {
  GrowingBlock block;
  std::size_t filled = 0;
  while (block.capacity() < 24 * kLargePage) {
    const std::size_t before = block.capacity();
    ASSERT_TRUE(block.grow(filled + 1, ~std::size_t{0}, filled));
    ASSERT_GT(block.capacity(), before);
    for (std::size_t i = 0; i < filled; ++i) {
      if (block.data()[i] != byte_at(i)) FAIL() << "byte " << i << " lost growing to " << block.capacity();
    }
    for (std::size_t i = filled; i < block.capacity(); ++i) block.data()[i] = byte_at(i);
    filled = block.capacity();
  }
  GrowingBlock moved(std::move(block));
  EXPECT_EQ(block.data(), nullptr);
  EXPECT_EQ(block.capacity(), 0u);
  ASSERT_EQ(moved.capacity(), filled);
  EXPECT_EQ(moved.data()[filled - 1], byte_at(filled - 1));
}

TEST(GrowingBlock, GrowsTwiceItsRoomButNoFurtherThanAllowed) {
  struct Step {
    std::size_t least, most, want;
  };
  const Step steps[] = {
      {10, 50, 10},                             // from nothing: what is needed
      {11, 50, 20},                             // twice the room
      {21, 30, 30},                             // no more than allowed
      {40, 35, 40},                             // but at least what is needed
      {3 * kLargePage, 3 * kLargePage, 3 * kLargePage},
      {3 * kLargePage + 1, 3 * kLargePage + 5, 4 * kLargePage},  // a mapping: whole large pages
  };
  GrowingBlock block;
  std::size_t kept = 0;
  for (const Step& step : steps) {
    ASSERT_TRUE(block.grow(step.least, step.most, kept));
    EXPECT_EQ(block.capacity(), step.want) << step.least << " to " << step.most;
    std::memset(block.data() + kept, 'x', block.capacity() - kept);
    kept = block.capacity();
  }
}

}  // namespace
}  // namespace qm::memory
