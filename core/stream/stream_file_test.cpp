#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/stream/stream_file.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::stream {
namespace {

class StreamFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return dir_ / name; }

  fs::TempDir dir_;
};

struct HealCase {
  std::string content;
  std::uint64_t lines;
  std::string after;   // the file once healed
  std::string notice;  // on stderr, "" for none; "{}" stands for the path
};

TEST_F(StreamFileTest, HealCountsLinesAndCutsTheTornTail) {
  const HealCase cases[] = {
      {"", 0, "", ""},
      {"{\"a\":1}\n\n{\"b\":2}\n", 3, "{\"a\":1}\n\n{\"b\":2}\n", ""},
      {"{\"a\":1}\n{\"b\":", 1, "{\"a\":1}\n", "quillmere: healed a torn record of 5 bytes at byte 8 of {}\n"},
      {"no line feed", 0, "", "quillmere: healed a torn record of 12 bytes at byte 0 of {}\n"},
  };
  for (const auto& c : cases) {
    const std::string p = path("s.jsonl");
    ASSERT_TRUE(fs::write_file(p, c.content).has_value());
    auto file = open_locked_stream(p);
    ASSERT_TRUE(file.has_value());
    FakeEnv env;
    auto lines = heal_stream_tail(*file, p, env);
    const std::string err = env.err();
    ASSERT_TRUE(lines.has_value()) << c.content;
    EXPECT_EQ(*lines, c.lines) << c.content;
    std::string expected_notice = c.notice;
    if (auto at = expected_notice.find("{}"); at != std::string::npos) expected_notice.replace(at, 2, p);
    EXPECT_EQ(err, expected_notice) << c.content;
    // Positioned at the end: a write lands right after the last complete line.
    ASSERT_TRUE(file->write_all("X\n").has_value());
    file->close();
    EXPECT_EQ(fs::read_file(p).value(), c.after + "X\n") << c.content;
  }
}

TEST_F(StreamFileTest, OpenCreatesAMissingFileButNotItsDirectory) {
  const std::string p = path("new.jsonl");
  auto file = open_locked_stream(p);
  ASSERT_TRUE(file.has_value());
  FakeEnv env;
  EXPECT_EQ(heal_stream_tail(*file, p, env).value(), 0u);
  EXPECT_TRUE(std::filesystem::exists(p));

  auto missing_dir = open_locked_stream(path("no/such/dir.jsonl"));
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_TRUE(missing_dir.error().not_found());
}

TEST_F(StreamFileTest, TheLockExcludesASecondOpenFile) {
  const std::string p = path("locked.jsonl");
  auto first = open_locked_stream(p);
  ASSERT_TRUE(first.has_value());
  auto second = fs::File::open(p, fs::OpenOptions::read_write());
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->try_lock(fs::LockMode::Exclusive).value());
  first->close();
  EXPECT_TRUE(second->try_lock(fs::LockMode::Exclusive).value());
}

TEST_F(StreamFileTest, CountsAcrossLargeReads) {
  const std::string p = path("big.jsonl");
  std::string content;
  const std::string line(999, 'x');
  for (int i = 0; i < 3000; ++i) content += line + "\n";  // about 3 MB, several read pieces
  content += "torn";
  ASSERT_TRUE(fs::write_file(p, content).has_value());
  auto file = open_locked_stream(p);
  ASSERT_TRUE(file.has_value());
  FakeEnv env;
  EXPECT_EQ(heal_stream_tail(*file, p, env).value(), 3000u);
  EXPECT_EQ(env.err(), "quillmere: healed a torn record of 4 bytes at byte 3000000 of " + p + "\n");
}

// The count reads 1 MiB pieces: a last line feed that ends a piece exactly,
// a torn tail that starts a piece, and a line feed as the first byte of the
// next piece must all count the same as anywhere else.
TEST_F(StreamFileTest, RepairsAndCountsAtAPieceBoundary) {
  constexpr std::size_t kPiece = 1 << 20;
  struct Case {
    std::size_t complete_bytes;  // lines of 'x' ended by a line feed, this long in all
    std::string tail;            // what follows
    std::uint64_t lines;
  };
  const Case cases[] = {
      {kPiece, "", 1024},              // the last line feed is the piece's last byte
      {kPiece, "torn", 1024},          // the torn tail starts the next piece
      {kPiece, "\n", 1025},           // a blank line opens the next piece
      {kPiece + 1, "torn", 1025},      // the next piece starts with the last line feed
      {2 * kPiece, "t", 2048},
  };
  for (const Case& c : cases) {
    const std::string p = path("edge.jsonl");
    std::string content;
    while (content.size() < c.complete_bytes) {
      const std::size_t left = c.complete_bytes - content.size();
      const std::size_t n = std::min<std::size_t>(1024, left);
      content.append(n - 1, 'x');
      content.push_back('\n');
    }
    content += c.tail;
    ASSERT_TRUE(fs::write_file(p, content).has_value());
    auto file = open_locked_stream(p);
    ASSERT_TRUE(file.has_value());
    FakeEnv env;
    auto lines = heal_stream_tail(*file, p, env);
    const std::string err = env.err();
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << c.complete_bytes << " + " << c.tail.size();
    const std::size_t keep = content.rfind('\n') + 1;
    if (keep == content.size()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, "quillmere: healed a torn record of " + std::to_string(content.size() - keep) + " bytes at byte " +
                         std::to_string(keep) + " of " + p + "\n");
    }
    file->close();
    EXPECT_EQ(std::filesystem::file_size(p), keep);
  }
}

// A device or a FIFO has no end to count to (or blocks on opening): refused
// by name before anything is read, and the message says why.
TEST_F(StreamFileTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = path("fifo.jsonl");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& p : {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir_.path()}) {
    auto file = open_locked_stream(p);
    ASSERT_FALSE(file.has_value()) << p;
    EXPECT_EQ(file.error().path, p);
    EXPECT_EQ(stream_error_text(file.error()), "not a regular file") << p;
  }
  EXPECT_EQ(stream_error_text(fs::FsError{"open", "x", ENOENT}), "No such file or directory");
}

}  // namespace
}  // namespace qm::stream
