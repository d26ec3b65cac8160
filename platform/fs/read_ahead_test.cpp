// A file read ahead on another thread comes in the pieces a read of it in
// turn would give: in order, to the end, a failure after the pieces before
// it, and a reader left early stops with its owner.
#include "platform/fs/read_ahead.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

std::string sample(std::size_t size) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return bytes;
}

TEST(ReadAhead, HandsOutTheFileInOrderedPiecesToItsEnd) {
  TempDir dir;
  const std::string path = dir / "file";
  for (std::size_t size : {0, 1, 99, 100, 101, 1000, 100000}) {
    const std::string bytes = sample(size);
    ASSERT_TRUE(write_file(path, bytes));
    auto file = File::open(path, OpenOptions::reading());
    ASSERT_TRUE(file);
    for (ReadAhead::Options options : {ReadAhead::Options{1, 2}, ReadAhead::Options{3, 2}, ReadAhead::Options{100, 3}, ReadAhead::Options{7, 8},
                                       ReadAhead::Options{}}) {
      for (std::uint64_t from : {std::uint64_t{0}, std::uint64_t{size / 2}, std::uint64_t{size}}) {
        if (size > 1000 && options.piece < 100) continue;
        SCOPED_TRACE(testing::Message() << "file of " << size << " from " << from << ", pieces of " << options.piece
                                        << ", " << options.depth << " buffers");
        ReadAhead reader(*file, from, options);
        EXPECT_TRUE(reader.threaded());
        std::string read;
        for (;;) {
          auto piece = reader.next();
          ASSERT_TRUE(piece) << piece.error().message();
          if (piece->empty()) break;
          // Short only where the file ends.
          EXPECT_EQ(piece->size(), std::min<std::size_t>(options.piece, size - from - read.size()));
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
  {
    ReadAhead reader(*memory, reinterpret_cast<std::uintptr_t>(mapped), {.piece = 256, .depth = 4});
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
  for (int taken = 0; taken < 4; ++taken) {
    for (int round = 0; round < 20; ++round) {
      ReadAhead reader(*file, 0, {.piece = 4096, .depth = 4});
      for (int i = 0; i < taken; ++i) {
        auto piece = reader.next();
        ASSERT_TRUE(piece);
        ASSERT_EQ(*piece, bytes.substr(i * 4096, 4096));
      }
    }
  }
}

}  // namespace
}  // namespace qm::fs
