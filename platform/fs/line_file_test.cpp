// Reading a file of lines without its writers' lock: the last line feed
// looked for backwards, and the whole file read while a writer cuts its torn
// tail and appends, within one read or between two, or while every read
// returns only a few bytes.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/fs/file.h"
#include "platform/fs/line_file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/test_support.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = bytes.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(bytes.substr(at, nl - at));
  return out;
}

TEST(LineFile, TheLastLineFeedIsFoundBackwardsDownToTheFloor) {
  TempDir dir;
  const std::string long_line(300 * 1024, 'x');
  struct Case {
    std::string bytes;
    std::uint64_t floor;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"a\nbc", 0, 2},
      {"a\nb\n", 0, 4},
      {"a\n" + long_line, 0, 2},          // a torn line longer than the first pieces
      {"a\n" + long_line + "\n", 0, long_line.size() + 3},
      {"a\nb\n" + long_line, 4, 4},        // none past the floor
      {"a\nb\nc\n" + long_line, 4, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} bytes, floor {}", c.bytes.size(), c.floor));
    ASSERT_TRUE(write_file(dir / "f", c.bytes));
    auto file = File::open(dir / "f", OpenOptions::reading());
    ASSERT_TRUE(file);
    auto end = last_line_end(*file, c.bytes.size(), c.floor);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, c.want);
    auto seen = look(*file, c.floor);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->settled, c.want);
    EXPECT_EQ(seen->size, std::max<std::uint64_t>(c.bytes.size(), c.floor));
    // Reads of a few bytes each find the same.
    CappedReads cap(3, 10'000'000);
    EXPECT_EQ(last_line_end(*file, c.bytes.size(), c.floor).value_or(~0ull), c.want);
  }
}

TEST(LineFile, AWholeReadOfShortReadsIsTheFile) {
  TempDir dir;
  std::string bytes;
  for (int n = 0; n < 2000; ++n) bytes += fmt::format("{{\"n\":{}}}\n", n);
  bytes += "{\"torn\"";
  ASSERT_TRUE(write_file(dir / "f", bytes));
  auto file = File::open(dir / "f", OpenOptions::reading());
  ASSERT_TRUE(file);
  CappedReads cap(5, 10'000'000);
  auto read = read_lines(*file);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, bytes);
}

// The file's lines, then a torn line; the writer cuts the torn line and
// appends a line of its own in its place, and another after it.
struct Repair {
  std::string whole = "{\"n\":1}\n{\"n\":2}\n";
  std::string torn;
  std::string fresh;
  std::string later = "{\"n\":4}\n";
};

TEST(LineFile, AWholeReadNeverHoldsALineNoWriterWrote) {
  TempDir dir;
  const std::string path = dir / "f";
  const Repair repairs[] = {
      {.torn = "{\"r\":\"" + std::string(3000, 'A'), .fresh = "{\"r\":\"" + std::string(10, 'B') + "\"}\n"},
      {.torn = "{\"r\":\"" + std::string(40, 'A'), .fresh = "{\"r\":\"" + std::string(5000, 'B') + "\"}\n"},
  };
  for (const Repair& repair : repairs) {
    auto writer = [&] {
      auto file = File::open(path, OpenOptions::read_write());
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->truncate(repair.whole.size()));
      ASSERT_TRUE(file->seek_end());
      ASSERT_TRUE(file->write_all(repair.fresh + repair.later));
    };
    const std::string after = repair.whole + repair.fresh + repair.later;
    // Within one read, each in turn; and between two reads.
    for (std::size_t skip = 0;; ++skip) {
      SCOPED_TRACE(fmt::format("torn {} bytes, splice in read {}", repair.torn.size(), skip));
      ASSERT_TRUE(write_file(path, repair.whole + repair.torn));
      auto file = File::open(path, OpenOptions::reading());
      ASSERT_TRUE(file);
      std::expected<std::string, FsError> read;
      bool acted = false;
      {
        SplicedRead splice(path, repair.whole.size(), 20, writer, skip);
        read = read_lines(*file);
        acted = splice.acted();
      }
      ASSERT_TRUE(read);
      if (!acted) {
        EXPECT_GT(skip, 0u);
        break;
      }
      EXPECT_EQ(lines_of(*read), lines_of(after));
    }
    ASSERT_TRUE(write_file(path, repair.whole + repair.torn));
    auto file = File::open(path, OpenOptions::reading());
    ASSERT_TRUE(file);
    std::expected<std::string, FsError> read;
    {
      OnceBeforeRead between(path, repair.whole.size(), repair.whole.size() + repair.torn.size(), writer);
      read = read_lines(*file);
      EXPECT_TRUE(between.acted());
    }
    ASSERT_TRUE(read);
    const std::vector<std::string> seen = lines_of(*read);
    const std::vector<std::string> all = lines_of(after);
    ASSERT_LE(seen.size(), all.size());
    EXPECT_EQ(seen, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen.size())));
  }
}

// A look is served from memory only where no change since can have left the
// file's stamp as it was: not after a change within the tick of a file system
// that keeps whole seconds, or two (FAT); nor for a file renamed over the one
// looked at that took its freed inode; nor after a change of the same length
// whose modification time a tool set back; nor while or after a writers'
// lock is held, even for a look begun before it. The clocks stand still
// (LookSeams::frozen), so every step falls within one tick on any machine.
TEST(LineFile, ALookIsNotServedAfterAChangeItsStampCannotShow) {
  TempDir dir;
  const std::string path = dir / "f";
  const std::string torn = "a\n{\"r\":\"AAAAAAAAAA";
  const std::string fresh = "a\n{\"r\":\"BBBBBBBB}\n";
  ASSERT_EQ(torn.size(), fresh.size());
  auto cut_and_append = [&] {
    auto file = File::open(path, OpenOptions::read_write());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->truncate(2));
    ASSERT_TRUE(file->seek_end());
    ASSERT_TRUE(file->write_all(fresh.substr(2)));
  };
  auto rename_over = [&] {
    ASSERT_TRUE(write_file(dir / "next", fresh));
    ASSERT_EQ(::rename((dir / "next").c_str(), path.c_str()), 0);
  };
  // On the file system's own times: the change time moves with the change
  // and with the modification time set back, which it then shows alone.
  auto set_back = [&] {
    struct stat looked;
    ASSERT_EQ(::stat(path.c_str(), &looked), 0);
    ASSERT_TRUE(wait_past_last_change(path));
    cut_and_append();
    const timespec times[2] = {{0, UTIME_OMIT}, looked.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat now;
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_mtim.tv_sec, looked.st_mtim.tv_sec);
    ASSERT_EQ(now.st_mtim.tv_nsec, looked.st_mtim.tv_nsec);
    ASSERT_TRUE(now.st_ctim.tv_sec != looked.st_ctim.tv_sec || now.st_ctim.tv_nsec != looked.st_ctim.tv_nsec);
  };
  // A writer takes its lock and changes the file as the first look reads the
  // file's times the second time, once it has found the last line feed.
  int stats = 0;
  auto within_the_look = [&](const File&) {
    if (++stats != 2) return;
    WritersHold hold;
    cut_and_append();
  };
  enum class Lock { None, HeldForTheLook, TakenAndLetGo };
  struct Case {
    const char* name;
    LookSeams::Options seams;
    std::function<void()> change;
    Lock lock = Lock::None;  // a writers' lock after the change
  };
  const std::chrono::seconds kSecond(1);
  const std::chrono::seconds kFat(2);  // FAT keeps its times to two seconds
  const std::chrono::seconds kLater(10);
  const Case cases[] = {
      {"a line of the torn tail's length in its place", {.tick = kSecond, .frozen = true}, cut_and_append},
      {"the same, in the tick of FAT", {.tick = kFat, .frozen = true}, cut_and_append},
      {"a file renamed over it that took its inode", {.tick = kSecond, .frozen = true, .same_inode = "/f"},
       rename_over},
      {"a look taken for one at a file that held still, the modification time set back", LookSeams::later(),
       set_back},
      {"a look taken for one at a file that held still, then a writers' lock held",
       {.ahead = kLater, .tick = kSecond, .frozen = true},
       cut_and_append,
       Lock::HeldForTheLook},
      {"a look taken for one at a file that held still, then a writers' lock taken and let go",
       {.ahead = kLater, .tick = kSecond, .frozen = true},
       cut_and_append,
       Lock::TakenAndLetGo},
      {"a look taken for one at a file that held still, a writers' lock taken and let go within it",
       {.ahead = kLater, .tick = kSecond, .frozen = true, .on_stat = within_the_look},
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { WritersHold forget; }  // no row is served a look of another's
    LookSeams seams(c.seams);
    stats = 0;
    ASSERT_TRUE(write_file(path, torn));
    {
      auto before = File::open(path, OpenOptions::reading());
      ASSERT_TRUE(before);
      auto seen = look(*before, 0);
      ASSERT_TRUE(seen);
      EXPECT_EQ(seen->settled, 2u);
    }
    c.change();
    std::optional<WritersHold> hold;
    if (c.lock != Lock::None) hold.emplace();
    if (c.lock == Lock::TakenAndLetGo) hold.reset();
    auto after = File::open(path, OpenOptions::reading());
    ASSERT_TRUE(after);
    std::string tail = "unset";
    auto seen = look(*after, 0, &tail);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->settled, fresh.size());
    EXPECT_EQ(tail, "");
    auto read = read_lines(*after);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, fresh);
  }
}

// While a writer of the process holds its lock, a look another thread makes
// is neither remembered nor served to the writer, which decides only on what
// it read itself under the lock.
TEST(LineFile, ALookOfAnotherThreadWhileAWriterHoldsItsLockDoesNotServeTheWriter) {
  TempDir dir;
  const std::string path = dir / "f";
  const std::string torn = "a\n{\"r\":\"AAAAAAAAAA";
  const std::string fresh = "a\n{\"r\":\"BBBBBBBB}\n";
  // Every look is taken for one at a file that held still, and every change
  // falls within one tick.
  LookSeams seams({.ahead = std::chrono::seconds(10), .tick = std::chrono::seconds(1), .frozen = true});
  ASSERT_TRUE(write_file(path, torn));
  WritersHold hold;
  std::uint64_t other_saw = 0;
  std::thread other([&] {
    auto file = File::open(path, OpenOptions::reading());
    if (!file) return;
    auto seen = look(*file, 0);
    if (seen) other_saw = seen->settled;
  });
  other.join();
  EXPECT_EQ(other_saw, 2u);
  // The writer cuts the torn line and appends one of its length, then reads.
  auto file = File::open(path, OpenOptions::read_write());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->truncate(2));
  ASSERT_TRUE(file->seek_end());
  ASSERT_TRUE(file->write_all(fresh.substr(2)));
  auto seen = look(*file, 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->settled, fresh.size());
  LinePieces pass(*file, 0, {});
  std::string lines;
  for (;;) {
    auto piece = pass.next();
    ASSERT_TRUE(piece);
    if (piece->lines.empty()) break;
    lines += piece->lines;
  }
  EXPECT_EQ(lines, fresh);
}

// A pass's pieces, joined, and its torn tail.
struct Passed {
  std::string lines;
  std::optional<LinePieces::Span> torn;
};

std::expected<Passed, FsError> pass_over(const File& file, LinePieces::Options options) {
  LinePieces pieces(file, 0, options);
  Passed passed;
  for (;;) {
    auto piece = pieces.next();
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (piece->lines.empty()) break;
    // Whole lines, each piece where the one before ended.
    EXPECT_EQ(piece->offset, passed.lines.size());
    EXPECT_EQ(piece->lines.back(), '\n');
    passed.lines += piece->lines;
  }
  passed.torn = pieces.torn();
  return passed;
}

// Lines longer than a piece, of every length about its boundaries, come out
// whole and as written, read ahead (by one reader or two) or not, and so does
// a torn tail longer than a piece.
TEST(LineFile, LinesLongerThanAPieceComeOutWhole) {
  TempDir dir;
  constexpr std::size_t kPiece = 64;
  auto line = [](std::size_t bytes, char fill) { return std::string(bytes - 1, fill) + "\n"; };
  struct Case {
    std::string label;
    std::string lines;
    std::string torn;
    std::size_t piece = kPiece;
  };
  std::vector<Case> cases = {
      {"one piece", line(kPiece, 'a'), ""},
      {"a byte short of a piece", line(kPiece - 1, 'a'), ""},
      {"a byte past a piece", line(kPiece + 1, 'a'), ""},
      {"two pieces", line(2 * kPiece, 'a'), ""},
      {"many pieces and a bit", line(9 * kPiece + 5, 'a'), ""},
      {"one piece after a short line", "b\n" + line(kPiece, 'a'), ""},
      {"across boundaries after short lines", "b\nc\n" + line(3 * kPiece + 1, 'a') + "d\n", ""},
      {"long lines in a row", line(kPiece + 1, 'a') + line(2 * kPiece, 'b') + line(kPiece - 1, 'c') +
                                  line(5 * kPiece + 3, 'd'),
       ""},
      {"a long line, then a long torn tail", "b\n" + line(4 * kPiece, 'a'), std::string(3 * kPiece + 2, 't')},
      {"a torn tail alone", "", std::string(2 * kPiece + 1, 't')},
      // Longer than the blocks the system maps for memory of its own, in
      // pieces of the size a walk reads.
      {"megabytes", "b\n" + line((5 << 20) + 7, 'a') + line(300 << 10, 'c') + "d\n", "", 256 << 10},
  };
  struct Mode {
    const char* name;
    bool ahead;
    std::size_t readers;
  };
  const Mode modes[] = {{"in one buffer", false, 1}, {"read ahead", true, 1}, {"read ahead, 2 readers", true, 2}};
  for (const Case& c : cases) {
    ASSERT_TRUE(write_file(dir / "f", c.lines + c.torn));
    auto file = File::open(dir / "f", OpenOptions::reading());
    ASSERT_TRUE(file);
    for (const Mode& mode : modes) {
      SCOPED_TRACE(fmt::format("{}, {}", c.label, mode.name));
      auto passed = pass_over(*file, {.piece = c.piece,
                                      .read_ahead_at = mode.ahead ? 0 : ~std::uint64_t{0},
                                      .readers = mode.readers});
      ASSERT_TRUE(passed) << passed.error().message();
      EXPECT_TRUE(passed->lines == c.lines) << passed->lines.size() << " bytes of lines, not " << c.lines.size();
      if (c.torn.empty()) {
        EXPECT_FALSE(passed->torn);
      } else {
        ASSERT_TRUE(passed->torn);
        EXPECT_EQ(passed->torn->begin, c.lines.size());
        EXPECT_EQ(passed->torn->end, c.lines.size() + c.torn.size());
      }
    }
  }
}

// A pass given `until` makes no look and reports no torn tail: it reads to
// `until`, or, when the file was cut under it (a rotation in place, outside
// the writers' rule), to where the file now ends, handing out the whole lines
// still there, on the caller's thread or reading ahead.
TEST(LineFile, APassGivenUntilOverAFileCutUnderItEndsWhereTheFileEndsWithNoTornTail) {
  TempDir dir;
  const std::string path = dir / "f";
  const std::string lines = "a\nbb\nccc\n";
  struct Case {
    const char* name;
    std::uint64_t cut;  // the file's length once cut; none: not cut
    std::string handed;
  };
  const Case cases[] = {
      {"not cut", lines.size(), lines},
      {"cut at a line's end", 5, "a\nbb\n"},
      {"cut within a line", 7, "a\nbb\n"},
      {"cut to nothing", 0, ""},
  };
  for (const Case& c : cases) {
    for (const bool ahead : {false, true}) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, ahead ? ", reading ahead" : ""));
      ASSERT_TRUE(write_file(path, lines + "{\"torn"));
      auto file = File::open(path, OpenOptions::read_write());
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->truncate(c.cut));
      auto passed = pass_over(*file, {.piece = 4, .read_ahead_at = ahead ? 0 : ~std::uint64_t{0},
                                      .until = lines.size()});
      ASSERT_TRUE(passed) << passed.error().message();
      EXPECT_EQ(passed->lines, c.handed);
      EXPECT_FALSE(passed->torn) << passed->torn->begin << ".." << passed->torn->end;
    }
  }
}

}  // namespace
}  // namespace qm::fs
