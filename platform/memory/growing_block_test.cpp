// A block that grows from the heap to a mapping of its own and on keeps the
// bytes it is told to keep, and grows no further than it is allowed.
#include <gtest/gtest.h>

#include <algorithm>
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

// A block only grows, and only to a size memory can address: asked for no
// more room than it has, or for so much that its rounding would wrap, it
// refuses and keeps its bytes, from the heap or a mapping of its own.
TEST(GrowingBlock, RefusesToShrinkOrToGrowPastWhatMemoryCanAddress) {
  constexpr std::size_t kMost = ~std::size_t{0};
  struct Case {
    const char* name;
    std::size_t room;  // the block's room first
    std::size_t least;
    std::size_t most;
  };
  const Case cases[] = {
      {"from the heap, to less room", 100, 50, 50},
      {"from the heap, to the room it has", 100, 100, 100},
      {"a mapping, to less room", 4 * kLargePage, kLargePage, kLargePage},
      {"a mapping, to the room it has", 4 * kLargePage, 4 * kLargePage, 4 * kLargePage},
      {"from the heap, to all memory", 100, kMost, kMost},
      {"from the heap, to a size whose rounding wraps", 100, kMost - kLargePage / 2, kMost},
      {"a mapping, to all memory", 4 * kLargePage, kMost, kMost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingBlock block;
    ASSERT_TRUE(block.grow(c.room, c.room, 0));
    const std::size_t room = block.capacity();
    for (std::size_t i = 0; i < room; ++i) block.data()[i] = byte_at(i);
    char* const data = block.data();
    EXPECT_FALSE(block.grow(c.least, c.most, room));
    EXPECT_EQ(block.capacity(), room);
    EXPECT_EQ(block.data(), data);
    for (std::size_t i = 0; i < std::min(room, block.capacity()); ++i) {
      if (block.data()[i] != byte_at(i)) {
        ADD_FAILURE() << "byte " << i << " lost";
        break;
      }
    }
    // It grows on from there all the same.
    ASSERT_TRUE(block.grow(room + 1, room + 1, room));
    EXPECT_EQ(block.data()[room - 1], byte_at(room - 1));
  }
}

// Asked to keep more bytes than it holds, a block refuses rather than copy
// from past its end.
TEST(GrowingBlock, RefusesToKeepMoreThanItHolds) {
  for (const std::size_t room : {std::size_t{100}, 4 * kLargePage}) {
    GrowingBlock block;
    ASSERT_TRUE(block.grow(room, room, 0));
    const std::size_t held = block.capacity();
    EXPECT_FALSE(block.grow(2 * held, 2 * held, held + 1)) << room;
    EXPECT_EQ(block.capacity(), held) << room;
    EXPECT_TRUE(block.grow(2 * held, 2 * held, held)) << room;
  }
}

}  // namespace
}  // namespace qm::memory
