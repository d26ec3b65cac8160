#include "core/stream/line_feeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace qm::stream {
namespace {

// Every length around the vector widths and the 255-step flush, at every
// alignment within a vector, against a plain count.
TEST(LineFeedsTest, MatchesAPlainCountAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  std::string bytes(70000, 'x');
  for (char& c : bytes) {
    const unsigned r = rng() % 8;
    c = r == 0 ? '\n' : r == 1 ? static_cast<char>(0x8a) : r == 2 ? '\x0b' : static_cast<char>('a' + r);
  }
  const std::size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 255 * 64 - 1,
                                 255 * 64, 255 * 64 + 1, 255 * 64 + 65, 255 * 32 * 3 + 5, 69000};
  for (std::size_t offset = 0; offset < 33; ++offset) {
    for (std::size_t n : lengths) {
      const std::string_view view(bytes.data() + offset, n);
      EXPECT_EQ(count_line_feeds(view), static_cast<std::uint64_t>(std::count(view.begin(), view.end(), '\n')))
          << "offset " << offset << " length " << n;
    }
  }
}

// All line feeds: every byte counter reaches its largest value before a flush.
TEST(LineFeedsTest, CountsABlockOfNothingButLineFeeds) {
  const std::string all(255 * 64 * 3 + 17, '\n');
  EXPECT_EQ(count_line_feeds(all), all.size());
  EXPECT_EQ(count_line_feeds(std::string(1000, '\0')), 0u);
}

}  // namespace
}  // namespace qm::stream
