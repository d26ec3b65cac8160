// Reads of a local log go in bounded pieces: records that straddle a piece_bytes,
// lines longer than a piece_bytes, and the torn tail must come out exactly as a
// split of the whole file gives them, whatever the limit.
#include <gtest/gtest.h>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport {
namespace {

const QueueName kLog = QueueName::literal("log");
constexpr std::size_t kChunk = 256 * 1024;  // the reader's piece_bytes

struct Expected {
  std::vector<ReadRecord> records;
  std::optional<TornRecord> torn;
};

// The whole file split at once: every record after `start`, then the first
// `limit` of them, the torn rest only when the limit takes them all.
Expected reference(std::string_view bytes, std::uint64_t start, std::uint64_t limit) {
  local::Split split = local::split_records(bytes.substr(start));
  Expected out;
  for (const local::Span& span : split.records) {
    if (out.records.size() == limit) break;
    out.records.push_back(ReadRecord{std::string(bytes.substr(start + span.begin, span.end - span.begin)),
                                     Position::from_token(start + span.end + 1)});
  }
  if (split.torn && limit >= split.records.size()) {
    out.torn = TornRecord{Position::from_token(start + split.torn->begin), split.torn->end - split.torn->begin};
  }
  return out;
}

TEST(LocalReadLimit, ChunkedReadsMatchASplitOfTheWholeLog) {
  // Short records, blank lines, a line feed on the last byte of the first
  // piece_bytes, a record longer than two pieces, and a torn tail.
  std::string log = "first\n \t\nsecond\n";
  log += std::string(kChunk - 1 - log.size(), 'a') + "\n";
  log += "\n" + std::string(2 * kChunk + 17, 'b') + "\n";
  for (int i = 0; i < 5000; ++i) log += "{\"n\":" + std::to_string(i) + "}\n";
  log += "torn";

  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "log.jsonl", log));
  LocalTransport transport(dir.path(), Env::system());

  std::vector<std::uint64_t> starts = {0};
  for (const local::Span& span : local::split_records(log).records) {
    if (starts.size() < 6 || span.end + 1 > log.size() - 40) starts.push_back(span.end + 1);
  }
  for (std::uint64_t start : starts) {
    for (std::uint64_t limit : {0ull, 1ull, 2ull, 3ull, 4999ull, 5004ull, 5005ull, ~0ull}) {
      SCOPED_TRACE("start " + std::to_string(start) + ", limit " + std::to_string(limit));
      std::optional<Position> from;
      if (start != 0) from = Position::from_token(start);
      auto batch = transport.read(kLog, from, limit);
      ASSERT_TRUE(batch) << batch.error().message();
      Expected want = reference(log, start, limit);
      ASSERT_EQ(batch->records.size(), want.records.size());
      for (std::size_t i = 0; i < want.records.size(); ++i) {
        ASSERT_EQ(batch->records[i].bytes, want.records[i].bytes) << i;
        ASSERT_EQ(batch->records[i].position, want.records[i].position) << i;
      }
      ASSERT_EQ(batch->torn.has_value(), want.torn.has_value());
      if (want.torn) {
        EXPECT_EQ(batch->torn->at, want.torn->at);
        EXPECT_EQ(batch->torn->bytes, want.torn->bytes);
      }
    }
  }
}

TEST(LocalReadLimit, CursorsMapBackAcrossChunks) {
  std::string log;
  for (int i = 0; i < 40000; ++i) log += "{\"n\":" + std::to_string(i) + "}\n";
  fs::TempDir dir;
  ASSERT_TRUE(fs::write_file(dir / "log.jsonl", log));
  LocalTransport transport(dir.path(), Env::system());
  auto all = transport.read(kLog, std::nullopt, ~0ull);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->records.size(), 40000u);
  for (std::size_t i : {0u, 1u, 19999u, 39999u}) {
    Position at = all->records[i].position;
    ASSERT_TRUE(transport.commit(kLog, ConsumerName::DEFAULT, at));
    auto cursor = transport.cursor(kLog, ConsumerName::DEFAULT);
    ASSERT_TRUE(cursor && *cursor);
    EXPECT_EQ(**cursor, at) << i;
  }
}

}  // namespace
}  // namespace qm::transport
