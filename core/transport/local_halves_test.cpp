// A long local log is split in two halves that visits read side by side:
// the boundary is a line start near the middle, and a visit from it sees the
// records after it, the same as a visit of the whole log sees there.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/env/env.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport {
namespace {

const QueueName kLog = QueueName::literal("log");

TEST(LocalHalves, ALineStartIsFoundAtOrAfterAnOffset) {
  struct Case {
    std::string log;
    std::uint64_t offset;
    std::uint64_t most;
    std::optional<std::uint64_t> start;
  };
  const std::string big = std::string(200000, 'x') + "\nend\n";  // a line feed past one read
  const Case cases[] = {
      {"ab\ncd\n\nef", 0, 1 << 20, 0},
      {"ab\ncd\n\nef", 1, 1 << 20, 3},
      {"ab\ncd\n\nef", 3, 1 << 20, 3},  // just past a line feed already
      {"ab\ncd\n\nef", 4, 1 << 20, 6},
      {"ab\ncd\n\nef", 7, 1 << 20, 7},  // after a blank line
      {"ab\ncd\n\nef", 8, 1 << 20, std::nullopt},  // only the torn rest is left
      {"abc\n", 2, 1 << 20, std::nullopt},         // the line feed ends the log
      {"abcdef\nx", 1, 6, std::nullopt},           // the line feed lies past `most`
      {"abcdef\nx", 1, 7, 7},
      {"", 0, 1 << 20, std::nullopt},
      {big, 10, 1 << 20, 200001},
  };
  fs::TempDir dir;
  const std::string path = dir / "log.jsonl";
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:.20} from {} within {}", c.log, c.offset, c.most));
    ASSERT_TRUE(fs::write_file(path, c.log));
    auto file = local::open_file(path, fs::OpenOptions::reading());
    ASSERT_TRUE(file);
    auto start = local::line_start_from(*file, c.offset, c.log.size(), c.most);
    ASSERT_TRUE(start) << start.error().message();
    EXPECT_EQ(*start, c.start);
  }
}

// Each record as "{position token}:{bytes}".
std::vector<std::string> visit_all(Transport& t, std::optional<Position> from) {
  std::vector<std::string> out;
  auto visit = t.visit_records(kLog, from, 1, [&](const RecordView& r) {
    out.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
    return true;
  });
  EXPECT_TRUE(visit) << visit.error().message();
  return out;
}

TEST(LocalHalves, ALongLogSplitsAtALineStartNearItsMiddle) {
  fs::TempDir dir;
  LocalTransport transport(dir.path(), Env::system());
  const std::string path = dir / "log.jsonl";

  // None for a log that is missing or short of the length worth two visits.
  auto missing = transport.halfway_boundary(kLog);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  std::mt19937 random(17);
  std::string log;
  while (log.size() + 300 < local::kHalvesAt) {
    const std::string pad(random() % 200, 'p');
    log += random() % 9 == 0 ? "  \n" : fmt::format("{{\"n\":{},\"pad\":\"{}\"}}\n", log.size(), pad);
  }
  ASSERT_TRUE(fs::write_file(path, log));
  auto short_log = transport.halfway_boundary(kLog);
  ASSERT_TRUE(short_log);
  EXPECT_FALSE(*short_log);

  // Long enough, and torn at its end: the records from the boundary on are
  // the whole log's last ones.
  log += std::string(1000, 'q') + "\n{\"last\":1}\ntorn";
  ASSERT_TRUE(fs::write_file(path, log));
  auto halfway = transport.halfway_boundary(kLog);
  ASSERT_TRUE(halfway) << halfway.error().message();
  ASSERT_TRUE(*halfway);
  const std::uint64_t at = (*halfway)->token();
  EXPECT_EQ(log[at - 1], '\n');
  EXPECT_GE(at, log.size() / 2);
  EXPECT_LT(at, log.size() / 2 + 300);
  std::vector<std::string> after;
  std::size_t before = 0;
  for (const std::string& record : visit_all(transport, std::nullopt)) {
    if (std::stoull(record) > at) {
      after.push_back(record);
    } else {
      ++before;
    }
  }
  EXPECT_GT(before, 0u);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(visit_all(transport, *halfway), after);

  // A long log whose second half is one line without its line feed: no line
  // starts there.
  ASSERT_TRUE(fs::write_file(path, "{\"a\":1}\n" + std::string(local::kHalvesAt, 'z')));
  auto one_line = transport.halfway_boundary(kLog);
  ASSERT_TRUE(one_line);
  EXPECT_FALSE(*one_line);
}

}  // namespace
}  // namespace qm::transport
