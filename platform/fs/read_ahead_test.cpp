// A file read ahead on one thread or two comes in the pieces a read of it in
// turn would give: in order, to the end, a failure after the pieces before
// it, a prefix of a file that grows meanwhile, and a reader left early stops
// with its owner.
#include "platform/fs/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <thread>

#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

std::string sample(std::size_t size) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return bytes;
}

// Pieces of a few bytes up to the default, rings of 2 to 8 buffers, one
// reader and two.
constexpr ReadAhead::Options kOptions[] = {
    {1, 2, 1}, {3, 2, 1}, {100, 3, 1}, {7, 8, 1}, {256 * 1024, 8, 1},
    {1, 2, 2}, {3, 2, 2}, {100, 3, 2}, {7, 8, 2}, {256 * 1024, 8, 2},
};

TEST(ReadAhead, HandsOutTheFileInOrderedPiecesToItsEnd) {
  TempDir dir;
  const std::string path = dir / "file";
  for (std::size_t size : {0, 1, 99, 100, 101, 1000, 100000}) {
    const std::string bytes = sample(size);
    ASSERT_TRUE(write_file(path, bytes));
    auto file = File::open(path, OpenOptions::reading());
    ASSERT_TRUE(file);
    for (ReadAhead::Options options : kOptions) {
      for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{size / 2}, std::uint64_t{size}}) {
        if (size > 1000 && options.piece < 100) continue;
        SCOPED_TRACE(testing::Message() << "file of " << size << " from " << from << ", pieces of " << options.piece
                                        << ", " << options.depth << " buffers, " << options.readers << " readers");
        ReadAhead reader(*file, from, options);
        EXPECT_EQ(reader.readers(), options.readers);
        std::string read;
        for (;;) {
          auto piece = reader.next();
          ASSERT_TRUE(piece) << piece.error().message();
          if (piece->empty()) break;
          // Short only where the file ends.
          const std::string expected = bytes.substr(from + read.size(), options.piece);
          EXPECT_EQ(piece->size(), expected.size());
          ASSERT_EQ(*piece, expected) << "at " << read.size();
          read += *piece;
        }
        EXPECT_EQ(read, bytes.substr(from));
        auto again = reader.next();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->empty());
      }
    }
  }
}

// A read that fails (a page of memory read through /proc/self/mem, with an
// unreadable page after it) comes after every piece before it, and again.
TEST(ReadAhead, HandsOutAFailedReadAfterThePiecesBeforeIt) {
  TempDir dir;
  const std::string path = dir / "page";
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::string bytes = sample(page);
  ASSERT_TRUE(write_file(path, bytes));
  auto file = File::open(path, OpenOptions::reading());
  ASSERT_TRUE(file);
  // Two pages of a file of one: reading the second fails.
  void* mapped = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, file->fd(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto memory = File::open("/proc/self/mem", OpenOptions::reading());
  if (!memory) {
    ::munmap(mapped, 2 * page);
    GTEST_SKIP() << memory.error().message();
  }
  for (std::size_t readers : {1, 2}) {
    SCOPED_TRACE(testing::Message() << readers << " readers");
    ReadAhead reader(*memory, reinterpret_cast<std::uintptr_t>(mapped), {.piece = 256, .depth = 4, .readers = readers});
    std::string read;
    for (int i = 0; i < 2; ++i) {
      auto piece = reader.next();
      for (; piece && !piece->empty(); piece = reader.next()) read += *piece;
      EXPECT_EQ(read, bytes);
      ASSERT_FALSE(piece);
      EXPECT_EQ(piece.error().operation, "read");
      EXPECT_EQ(piece.error().path, "/proc/self/mem");
      EXPECT_EQ(piece.error().code, EIO);
    }
  }
  ::munmap(mapped, 2 * page);
}

// Left after a few pieces while the reader still has far to go, and before
// the first: destruction stops and waits for it.
TEST(ReadAhead, StopsWhenLeftEarly) {
  TempDir dir;
  const std::string path = dir / "file";
  const std::string bytes = sample(1 << 20);
  ASSERT_TRUE(write_file(path, bytes));
  auto file = File::open(path, OpenOptions::reading());
  ASSERT_TRUE(file);
  for (std::size_t readers : {1, 2}) {
  for (int taken = 0; taken < 4; ++taken) {
    for (int round = 0; round < 20; ++round) {
      ReadAhead reader(*file, 0, {.piece = 4096, .depth = 4, .readers = readers});
      for (int i = 0; i < taken; ++i) {
        auto piece = reader.next();
        ASSERT_TRUE(piece);
        ASSERT_EQ(*piece, bytes.substr(i * 4096, 4096));
      }
    }
  }
  }
}

// A file appended to while it is read, by another thread in writes of up to
// two pieces: reads meet its end often, and a piece read after a short one, at an
// offset that assumed it full, may find bytes appended since. The pieces of
// each reader, one after another from where the one before ended, are the
// file's final bytes, with no gap and nothing twice.
TEST(ReadAhead, HandsOutAPrefixOfAFileThatGrowsMeanwhile) {
  TempDir dir;
  const std::string path = dir / "growing";
  std::mt19937 random(20261217);
  for (ReadAhead::Options options : kOptions) {
  if (options.piece > 100) options.piece = 64;
  // Two readers meet the end in a race with the appends; more rounds make
  // a piece read after a short one, and found longer, more likely.
  for (int round = 0; round < (options.readers > 1 && options.piece > 3 ? 32 : 1); ++round) {
    SCOPED_TRACE(testing::Message() << "pieces of " << options.piece << ", " << options.depth << " buffers, "
                                    << options.readers << " readers");
    const std::string bytes = sample(8000);
    ASSERT_TRUE(write_file(path, bytes.substr(0, 10)));
    auto file = File::open(path, OpenOptions::reading());
    auto appender = File::open(path, OpenOptions::append_create());
    ASSERT_TRUE(file && appender);
    std::vector<std::size_t> writes;
    for (std::size_t at = 10; at < bytes.size();) {
      writes.push_back(std::min<std::size_t>(1 + random() % (2 * options.piece), bytes.size() - at));
      at += writes.back();
    }
    std::jthread append([&] {
      std::size_t at = 10;
      for (std::size_t n : writes) {
        EXPECT_TRUE(appender->write_all(std::string_view(bytes).substr(at, n)));
        at += n;
      }
    });
    std::string read;
    std::size_t walks = 0;
    // Walk on from where the last walk ended until the whole file is read.
    while (read.size() < bytes.size()) {
      ++walks;
      ReadAhead reader(*file, read.size(), options);
      for (;;) {
        auto piece = reader.next();
        ASSERT_TRUE(piece) << piece.error().message();
        if (piece->empty()) break;
        ASSERT_LE(piece->size(), options.piece);
        ASSERT_EQ(*piece, bytes.substr(read.size(), piece->size())) << "at " << read.size() << ", walk " << walks;
        read += *piece;
      }
    }
    EXPECT_EQ(read, bytes);
  }
  }
}

}  // namespace
}  // namespace qm::fs
