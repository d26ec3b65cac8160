// Each test runs on every processor path the build and this machine have,
// against a plain reading of the bytes.
#include "platform/text/line_feeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/text/processor_test_support.h"
#include "platform/text/record_space.h"

namespace qm::text {
namespace {

using LineFeedsTest = EveryPath;
using FilledLinesTest = EveryPath;

// Every length around the vector widths and the 255-step flush, at every
// alignment within a vector, against a plain count.
TEST_P(LineFeedsTest, MatchesAPlainCountAtEveryLengthAndAlignment) {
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
TEST_P(LineFeedsTest, CountsABlockOfNothingButLineFeeds) {
  const std::string all(255 * 64 * 3 + 17, '\n');
  EXPECT_EQ(count_line_feeds(all), all.size());
  EXPECT_EQ(count_line_feeds(std::string(1000, '\0')), 0u);
}

// Every line feed's offset in order, at lengths and alignments around the
// 64-byte step, against a plain scan; a visit that stops is stopped there.
TEST_P(LineFeedsTest, VisitsEveryLineFeedInOrderUntilToldToStop) {
  std::mt19937 rng(9);
  std::string bytes(1000, 'x');
  for (char& c : bytes) c = rng() % 5 == 0 ? '\n' : static_cast<char>(rng() % 2 == 0 ? 0x8a : 'a');
  for (std::size_t offset = 0; offset < 17; ++offset) {
    for (std::size_t n : {0, 1, 63, 64, 65, 127, 128, 129, 500, 983}) {
      const std::string_view view(bytes.data() + offset, n);
      std::vector<std::size_t> expected, got;
      for (std::size_t i = 0; i < n; ++i) {
        if (view[i] == '\n') expected.push_back(i);
      }
      EXPECT_TRUE(for_each_line_feed(view, [&](std::size_t at) {
        got.push_back(at);
        return true;
      }));
      EXPECT_EQ(got, expected) << "offset " << offset << " length " << n;
      if (expected.size() < 3) continue;
      got.clear();
      EXPECT_FALSE(for_each_line_feed(view, [&](std::size_t at) {
        got.push_back(at);
        return got.size() < 3;
      }));
      EXPECT_EQ(got, std::vector<std::size_t>(expected.begin(), expected.begin() + 3));
    }
  }
}

// The plain reading: split at line feeds, keep the lines holding a byte that
// is not record space, as the scalar definition tells; the ends (offsets past
// their line feeds) of those lines. (KnownLogs and record_space_test.cpp hold
// the definition to the bytes it names.)
std::vector<std::size_t> filled_line_ends(std::string_view bytes) {
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    const std::string_view line = bytes.substr(start, i - start);
    if (is_filled_line(line)) ends.push_back(i + 1);
    start = i + 1;
  }
  return ends;
}

// Mostly white space, line feeds and a few other bytes (the vertical tab,
// which is not white space here, and a byte above 127), so that blank,
// white-space-only and filled lines of every length meet every block edge.
std::string random_log(std::mt19937& rng, std::size_t size) {
  const char alphabet[] = {'\n', '\n', ' ', ' ', '\t', '\r', '\f', '\x0b', '{', static_cast<char>(0xa0)};
  std::string bytes(size, ' ');
  for (char& c : bytes) c = alphabet[rng() % sizeof alphabet];
  return bytes;
}

TEST_P(FilledLinesTest, CountsAsThePlainReadingDoesFedWholeOrInPieces) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const std::string log = random_log(rng, rng() % 700);
    const std::uint64_t expected = filled_line_ends(log).size();
    FilledLines whole;
    EXPECT_EQ(whole.count(log), expected) << round;
    FilledLines pieces;
    std::uint64_t counted = 0;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t n = std::min<std::size_t>(rng() % 150, log.size() - at);
      counted += pieces.count(std::string_view(log).substr(at, n));
      at += n;
    }
    EXPECT_EQ(counted, expected) << round;
  }
}

TEST_P(FilledLinesTest, FindsTheEndOfEveryFilledLineAsThePlainReadingDoes) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    const std::string log = random_log(rng, rng() % 500);
    const std::vector<std::size_t> ends = filled_line_ends(log);
    for (std::uint64_t n = 1; n <= ends.size() + 1; ++n) {
      FilledLines lines;
      const std::optional<std::size_t> found = lines.find(log, n);
      if (n <= ends.size()) {
        EXPECT_EQ(found, ends[n - 1]) << round << " " << n;
      } else {
        EXPECT_FALSE(found) << round << " " << n;
      }
    }
    // Found in pieces: the line under way carries over, the count goes on
    // from where the last find stopped.
    FilledLines lines;
    std::size_t base = 0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < ends.size(); ++k) {
      std::optional<std::size_t> found;
      while (!found && at < log.size()) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 90, log.size() - at);
        found = lines.find(std::string_view(log).substr(at, n), 1);
        base = at;
        at = found ? at + *found : at + n;
      }
      ASSERT_TRUE(found) << round << " " << k;
      EXPECT_EQ(base + *found, ends[k]) << round << " " << k;
    }
  }
}

TEST_P(FilledLinesTest, KnownLogs) {
  struct Case {
    std::string log;
    std::uint64_t filled;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"{}\n", 1},
      {"{}", 0},                           // a torn tail ends no line
      {"\n\n\n", 0},                      // empty lines
      {" \t\r\f\n", 0},                   // white space only
      {"\x0b\n", 1},                       // the vertical tab is not white space
      {"{}\r\n{}\r\n", 2},                 // carriage returns kept inside records
      {"\r\n\r\n", 0},
      {"not json\n  x  \n\n{\"a\":1}\n tail", 3},
      {std::string(200, ' ') + "x" + std::string(200, ' ') + "\n" + std::string(300, ' ') + "\n", 1},
  };
  for (const Case& c : cases) {
    FilledLines lines;
    EXPECT_EQ(lines.count(c.log), c.filled) << c.log;
  }
}

// Each byte value at each place of a line over two 64-byte blocks, the
// rest of the line white space, then a line of only that byte across the
// next block and the tail: each line is filled exactly when the byte is not
// record space, whatever compares the path's masks make.
TEST_P(FilledLinesTest, EveryByteValueIsWhiteSpaceExactlyAsTheDefinitionSays) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    if (byte == '\n') continue;
    for (std::size_t at = 0; at < 126; ++at) {
      std::string log(127, kLineSpace[at % kLineSpace.size()]);
      log[at] = byte;
      log[126] = '\n';  // one line over two blocks, its feed in the second
      log += std::string(63, byte) + "\n";  // the tail the bytes one by one take
      const std::uint64_t filled = is_record_space(byte) ? 0 : 1;
      FilledLines lines;
      ASSERT_EQ(lines.count(log), 2 * filled) << "byte " << value << " at " << at;
      FilledLines first;
      ASSERT_EQ(first.find(log, 1), filled == 1 ? std::optional<std::size_t>(127) : std::nullopt)
          << "byte " << value << " at " << at;
    }
  }
}

QM_ON_EVERY_PATH(LineFeedsTest);
QM_ON_EVERY_PATH(FilledLinesTest);

// The chooser offers the portable path everywhere and takes the widest
// path offered unless forced; forcing a path holds while it lives.
TEST(ProcessorPath, ChoosesTheWidestAvailableUnlessForced) {
  const std::span<const Path> paths = available_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), Path::Portable);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  const Path widest = chosen_path();
  EXPECT_EQ(widest, paths.back());
  for (Path path : paths) {
    ScopedPath forced(path);
    EXPECT_EQ(chosen_path(), path) << path_name(path);
  }
  EXPECT_EQ(chosen_path(), widest);
#if defined(__x86_64__)
  EXPECT_NE(std::find(paths.begin(), paths.end(), Path::Sse2), paths.end());
#endif
}

}  // namespace
}  // namespace qm::text
