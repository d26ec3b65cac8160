// The system may return fewer bytes than a read asks for before the end of a
// file (Linux never returns more than 2 147 479 552 in one read). Every walk,
// count and search of a local log must then read on and end with the same
// lines as when each read returns all it is asked for: here every read is
// capped at a few bytes, and a reader that would read for ever fails once it
// has made far more reads than the log needs.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport {
namespace {

const QueueName kLog = QueueName::literal("log");
constexpr std::size_t kCap = 7;
constexpr std::uint64_t kReadBudget = 20'000'000;

// Short records, a blank line, a line longer than a walk's piece, more
// records, and a torn tail.
std::string log_bytes() {
  std::string bytes;
  for (int n = 0; n < 300; ++n) bytes += fmt::format("{{\"n\":{}}}\n", n);
  bytes += "  \n";
  bytes += "{\"long\":\"" + std::string(300 * 1024, 'x') + "\"}\n";
  for (int n = 300; n < 340; ++n) bytes += fmt::format("{{\"id\":{},\"pad\":\"{}\"}}\n", n, std::string(n, 'p'));
  bytes += "{\"torn\":";
  return bytes;
}

struct Walk {
  std::size_t piece_bytes;
  std::uint64_t read_ahead_at;
  std::size_t readers;
};
constexpr Walk kWalks[] = {{local::kWalkPiece, local::kWalkReadAheadAt, 1},
                           {64, local::kWalkReadAheadAt, 1},
                           {local::kWalkPiece, 0, 1},
                           {64, 0, 2}};

struct Seen {
  std::vector<std::pair<std::string, std::uint64_t>> lines;
  std::optional<std::pair<std::size_t, std::size_t>> torn;  // begin, end
  bool operator==(const Seen&) const = default;
};

class LocalShortReads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::write_file(path_, log_bytes())); }

  fs::File open() {
    auto log = fs::File::open(path_, fs::OpenOptions::reading());
    EXPECT_TRUE(log);
    return std::move(*log);
  }

  Seen walk(const Walk& shape, std::uint64_t from) {
    Seen seen;
    fs::File log = open();
    auto walked = local::walk_lines(
        log, from,
        [&](const local::WalkedLine& line) {
          seen.lines.emplace_back(std::string(line.line), line.end);
          return true;
        },
        shape.piece_bytes, shape.read_ahead_at, shape.readers);
    EXPECT_TRUE(walked) << (walked ? "" : walked.error().message());
    if (walked && walked->torn) seen.torn = std::pair(walked->torn->begin, walked->torn->end);
    return seen;
  }

  fs::TempDir dir_;
  std::string path_ = dir_ / "log.jsonl";
};

TEST_F(LocalShortReads, EveryWalkEndsWithTheLinesOfFullReads) {
  const std::string bytes = log_bytes();
  const std::uint64_t long_line = bytes.find("{\"long\"");
  for (const Walk& shape : kWalks) {
    for (std::uint64_t from : {std::uint64_t{0}, long_line}) {
      SCOPED_TRACE(fmt::format("piece_bytes {}, read ahead at {}, {} readers, from {}", shape.piece_bytes,
                               shape.read_ahead_at, shape.readers, from));
      const Seen full = walk(shape, from);
      ASSERT_FALSE(full.lines.empty());
      Seen capped;
      {
        fs::CappedReads cap(kCap, kReadBudget);
        capped = walk(shape, from);
      }
      EXPECT_TRUE(capped == full) << capped.lines.size() << " lines against " << full.lines.size();
    }
  }
}

TEST_F(LocalShortReads, ReadsVisitsCountsAndEndsEndWithTheResultsOfFullReads) {
  LocalTransport transport(dir_.path(), Env::system());
  auto reads = [&] {
    auto batch = transport.read(kLog, std::nullopt, UINT64_MAX);
    EXPECT_TRUE(batch) << (batch ? "" : batch.error().message());
    std::vector<std::string> out;
    if (batch) {
      for (const ReadRecord& record : batch->records) out.push_back(fmt::format("{}@{}", record.bytes, record.position.token()));
      if (batch->torn) out.push_back(fmt::format("torn@{}+{}", batch->torn->at.token(), batch->torn->bytes));
    }
    std::uint64_t visited = 0;
    EXPECT_TRUE(transport.visit_records(kLog, std::nullopt, 1, [&](const RecordView&) {
      ++visited;
      return true;
    }));
    out.push_back(fmt::format("visited {}", visited));
    for (std::uint64_t read_ahead_at : {local::kWalkReadAheadAt, std::uint64_t{0}}) {
      fs::File log = open();
      auto count = local::count_records(log, 0, UINT64_MAX, read_ahead_at);
      EXPECT_TRUE(count) << (count ? "" : count.error().message());
      out.push_back(fmt::format("counted {}", count.value_or(0)));
      for (std::uint64_t n : {1, 300, 301, 320, 1000}) {
        auto end = local::record_end(log, n, read_ahead_at);
        EXPECT_TRUE(end) << (end ? "" : end.error().message());
        if (end) out.push_back(fmt::format("record {} ends at {} ({})", n, end->end, end->records));
      }
    }
    auto start = local::line_start_from(open(), 150 * 1024, log_bytes().size());
    EXPECT_TRUE(start);
    if (start && *start) out.push_back(fmt::format("line from {}", **start));
    return out;
  };
  const std::vector<std::string> full = reads();
  ASSERT_GT(full.size(), 10u);
  std::vector<std::string> capped;
  {
    fs::CappedReads cap(kCap, kReadBudget);
    capped = reads();
  }
  EXPECT_EQ(capped, full);
}

}  // namespace
}  // namespace qm::transport
