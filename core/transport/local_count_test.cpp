// Counting a local log's records without reading them out (the count of a
// queue, the count a commit stores, the position a stored count maps back
// to) must give what a split of the whole log gives: the same records, no
// blank or white-space-only line, no torn tail, wherever the lines fall
// against the counter's pieces and blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"
#include "platform/text/processor_test_support.h"

namespace qm::transport {
namespace {

// Each test runs on every processor path the build and this machine have.
using LocalCount = text::EveryPath;

const QueueName kLog = QueueName::literal("log");
constexpr std::size_t kPiece = local::kWalkPiece;  // the counter's buffer

// The plain reading: the ends (just past the line feed) of the records a
// split of the whole log finds.
std::vector<std::uint64_t> record_ends(std::string_view bytes) {
  std::vector<std::uint64_t> ends;
  for (const local::Span& span : local::split_records(bytes).records) ends.push_back(span.end + 1);
  return ends;
}

// Every count the transport derives from a log against the plain reading:
// the queue's count, the cursor a stored count of 0 to n + 2 maps to, and
// the count a commit at each boundary stores.
void expect_counts_as_split(const std::string& log, const std::string& label) {
  SCOPED_TRACE(label);
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "log.jsonl", log));
  LocalTransport transport(dir.path(), Env::system());
  const std::vector<std::uint64_t> ends = record_ends(log);

  auto count = transport.count_records(kLog);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, ends.size());

  // Stored counts: every one when few, else a sample with both ends.
  std::vector<std::uint64_t> stored;
  for (std::uint64_t k = 0; k <= ends.size() + 2; k = k < 40 || k + 40 > ends.size() ? k + 1 : k + 997) {
    stored.push_back(k);
  }
  for (std::uint64_t k : stored) {
    ASSERT_TRUE(fs::write_file(dir / "log-cursor.json", std::to_string(k)));
    auto cursor = transport.cursor(kLog, ConsumerName::DEFAULT);
    ASSERT_TRUE(cursor) << cursor.error().message();
    const std::uint64_t taken = std::min<std::uint64_t>(k, ends.size());
    EXPECT_EQ(cursor->value().token(), taken == 0 ? 0 : ends[taken - 1]) << "count " << k;
  }

  // Commits at 0, after each line feed (sampled), and at the end when the
  // log ends on a boundary.
  std::vector<std::uint64_t> boundaries = {0};
  std::size_t lines = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n' && (++lines < 60 || lines % 1009 == 0 || i + 200 > log.size())) boundaries.push_back(i + 1);
  }
  for (std::uint64_t at : boundaries) {
    ASSERT_TRUE(transport.commit(kLog, ConsumerName::DEFAULT, Position::from_token(at))) << at;
    const auto before = static_cast<std::uint64_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
    EXPECT_EQ(fs::read_file(dir / "log-cursor.json").value(), std::to_string(before)) << "commit at " << at;
  }

  // The same counts read ahead on a thread of their own, as long logs are.
  auto file = local::open_file(dir / "log.jsonl", fs::OpenOptions::reading());
  ASSERT_TRUE(file);
  for (std::uint64_t at : boundaries) {
    auto counted = local::count_records(*file, 0, at, 0);
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_EQ(*counted, static_cast<std::uint64_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin()))
        << "read ahead to " << at;
  }
  for (std::uint64_t k : stored) {
    auto end = local::record_end(*file, k, 0);
    ASSERT_TRUE(end) << end.error().message();
    const std::uint64_t taken = std::min<std::uint64_t>(k, ends.size());
    EXPECT_EQ(end->end, taken == 0 ? 0 : ends[taken - 1]) << "read ahead, count " << k;
    EXPECT_EQ(end->records, taken) << "read ahead, count " << k;
  }
}

TEST_P(LocalCount, LogsOfEveryShapeCountAsASplitOfTheWholeLog) {
  const std::vector<std::pair<std::string, std::string>> logs = {
      {"empty", ""},
      {"one record", "{\"a\":1}\n"},
      {"only a torn tail", "{\"a\":1"},
      {"records and a torn tail", "{\"a\":1}\n{\"b\":2}\n{\"c\""},
      {"blank lines", "\n\n{\"a\":1}\n\n\n{\"b\":2}\n\n"},
      {"white-space-only lines", " \n\t\n\r\n\f\n \t\r\f \n{\"a\":1}\n   \n"},
      {"a torn tail of white space", "{\"a\":1}\n   "},
      {"carriage returns before line feeds", "{\"a\":1}\r\n{\"b\":2}\r\n\r\n \r\n"},
      {"lines that are not JSON", "not json\n]\n  x  \n\x0b\n\xff\xfe\n"},
      {"records padded with white space", "   {\"a\":1}   \n\t{\"b\":2}\t\n"},
      {"a line longer than the counter's buffer",
       "{\"a\":1}\n" + std::string(kPiece + 100, ' ') + "x\n" + std::string(2 * kPiece, ' ') + "\n{\"b\":2}\n"},
      {"a line feed on the buffer's last byte", std::string(kPiece - 1, 'a') + "\n" + std::string(kPiece - 1, ' ') +
                                                    "\n{\"c\":3}\n"},
  };
  for (const auto& [label, log] : logs) expect_counts_as_split(log, label);
}

// Random logs of blank, white-space-only, padded and plain records, long
// enough to cross several of the counter's pieces.
TEST_P(LocalCount, RandomLogsCountAsASplitOfTheWholeLog) {
  std::mt19937 rng(2024);
  const std::vector<std::string> lines = {"",       " ",          "\t \r",          "{\"id\":1}", " {\"id\":2} ",
                                          "\r",     "x\r",        "\f{\"a\":[]}\f", "\x0b",       "not json"};
  for (int round = 0; round < 6; ++round) {
    std::string log;
    const std::size_t size = round < 3 ? 5000 : 3 * kPiece;
    while (log.size() < size) {
      log += lines[rng() % lines.size()];
      if (rng() % 7 == 0) log += std::string(rng() % 300, rng() % 2 ? ' ' : 'y');
      log += '\n';
    }
    if (round % 2 == 1) log += lines[rng() % lines.size()] + "torn";
    expect_counts_as_split(log, "round " + std::to_string(round));
  }
}

// A section's view counts a commit on from the boundary its last cursor or
// commit counted to: the same counts as counting from the start, whichever
// way the cursor moves, and a log replaced meanwhile is counted afresh.
TEST_P(LocalCount, ASectionCountsOnFromWhatItCountedBefore) {
  std::mt19937 rng(99);
  std::string log;
  for (int i = 0; i < 3000; ++i) log += i % 5 == 0 ? " \t\n\n" : "{\"n\":" + std::to_string(i) + "}\r\n";
  log += "torn";
  const std::vector<std::uint64_t> ends = record_ends(log);
  auto before = [&](std::uint64_t at) {
    return std::to_string(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
  };
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "log.jsonl", log));
  LocalTransport transport(dir.path(), Env::system());
  auto ran = transport.exclusive(kLog, [&](Transport& view) -> Result<void> {
    for (int round = 0; round < 200; ++round) {
      const std::uint64_t k = rng() % (ends.size() + 3);
      EXPECT_TRUE(fs::write_file(dir / "log-cursor.json", std::to_string(k)));
      auto cursor = view.cursor(kLog, ConsumerName::DEFAULT);
      if (!cursor) return std::unexpected(cursor.error());
      // Forward, backward or in place, one commit or two in a row.
      for (int step = 0; step < 2; ++step) {
        const std::uint64_t at = ends[rng() % ends.size()];
        if (auto committed = view.commit(kLog, ConsumerName::DEFAULT, Position::from_token(at)); !committed) {
          return committed;
        }
        EXPECT_EQ(fs::read_file(dir / "log-cursor.json").value(), before(at)) << "commit at " << at;
      }
    }
    // The log replaced by another file: counted from its start again.
    EXPECT_TRUE(fs::write_file(dir / "log-cursor.json", "2000"));
    if (auto cursor = view.cursor(kLog, ConsumerName::DEFAULT); !cursor) return std::unexpected(cursor.error());
    std::string other(ends[2300], '\n');
    other.replace(0, 8, "{}\n{}\n{}\n");
    EXPECT_TRUE(fs::write_file(dir / "other.jsonl", other));
    EXPECT_TRUE(fs::rename(dir / "other.jsonl", dir / "log.jsonl"));
    if (auto committed = view.commit(kLog, ConsumerName::DEFAULT, Position::from_token(ends[2300])); !committed) {
      return committed;
    }
    EXPECT_EQ(fs::read_file(dir / "log-cursor.json").value(), "3");
    return {};
  });
  ASSERT_TRUE(ran) << ran.error().message();
}

TEST_P(LocalCount, AMissingLogCountsNoRecords) {
  fs::TempDir dir;
  LocalTransport transport(dir.path(), Env::system());
  auto count = transport.count_records(kLog);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 0u);
}

QM_ON_EVERY_PATH(LocalCount);

}  // namespace
}  // namespace qm::transport
