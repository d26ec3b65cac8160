// Reads of a local log at one moment (`at_one_moment`) see the file one look
// found, whatever happens to the log's name meanwhile; and a writer under the
// queue's lock reads the log itself, whatever another thread of the process
// looked at meanwhile.
#include <gtest/gtest.h>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/test_support.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport {
namespace {

const QueueName kLog = QueueName::literal("log");

// What the reads of `t` find of the log: its count, each record read and
// visited, the torn record read, and where the default cursor stands.
struct Seen {
  std::uint64_t count = 0;
  std::vector<std::string> read;
  std::vector<std::string> visited;
  std::optional<std::uint64_t> torn_bytes;
  std::uint64_t cursor = 0;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << fmt::format("count {}, read [{}], visited [{}], torn {}, cursor {}", seen.count, fmt::join(seen.read, " "),
                      fmt::join(seen.visited, " "), seen.torn_bytes ? std::to_string(*seen.torn_bytes) : "none",
                      seen.cursor);
}

Seen see(Transport& t) {
  Seen seen;
  auto counted = t.count_records(kLog);
  EXPECT_TRUE(counted) << counted.error().message();
  if (counted) seen.count = *counted;
  auto batch = t.read(kLog, std::nullopt, ~0ull);
  EXPECT_TRUE(batch) << batch.error().message();
  if (batch) {
    for (const auto& r : batch->records) seen.read.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
    if (batch->torn) seen.torn_bytes = batch->torn->bytes;
  }
  auto visited = t.visit_records(kLog, std::nullopt, 1, [&](const RecordView& r) {
    seen.visited.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
    return true;
  });
  EXPECT_TRUE(visited) << visited.error().message();
  auto cursor = t.cursor(kLog, ConsumerName::DEFAULT);
  EXPECT_TRUE(cursor) << cursor.error().message();
  if (cursor && *cursor) seen.cursor = (*cursor)->token();
  return seen;
}

class LocalMoment : public ::testing::Test {
 protected:
  fs::TempDir dir_;
  FakeEnv env_;
  LocalTransport t_{dir_.path(), env_};
  const std::string log_ = dir_ / "log.jsonl";
};

// A log renamed over the one the moment looked at: every read of the moment
// still reads the file it looked at, to the point it found, so the figures
// of one moment come from one file; reads after it read the new log.
TEST_F(LocalMoment, ALogRenamedOverItMeanwhileIsNotRead) {
  ASSERT_TRUE(fs::write_file(log_, "{\"r\":0}\n{\"r\":1}\n{\"r\":2}\n{\"torn"));
  ASSERT_TRUE(fs::write_file(dir_ / "log-cursor.json", "2"));
  const std::string replacement = "{\"n\":0}\n{\"n\":1}\n{\"n\":2}\n{\"n\":3}\n{\"n\":4}\n";
  std::vector<Seen> seen;
  auto moment = t_.at_one_moment(kLog, [&]() -> Result<void> {
    seen.push_back(see(t_));
    EXPECT_TRUE(fs::write_file(dir_ / "next", replacement));
    EXPECT_EQ(::rename((dir_ / "next").c_str(), log_.c_str()), 0);
    seen.push_back(see(t_));
    return {};
  });
  ASSERT_TRUE(moment) << moment.error().message();
  ASSERT_EQ(seen.size(), 2u);
  const Seen first{3, {"8:{\"r\":0}", "16:{\"r\":1}", "24:{\"r\":2}"}, {"8:{\"r\":0}", "16:{\"r\":1}", "24:{\"r\":2}"},
                   std::nullopt, 16};
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[1], first);
  const Seen after = see(t_);
  EXPECT_EQ(after.count, 5u);
  EXPECT_EQ(after.cursor, 16u);
}

// A log cut under the point the moment found (a rotation in place, outside
// the writers' rule): reads hand out the whole records still there and no
// torn record, the bytes past the cut being gone.
TEST_F(LocalMoment, ALogCutUnderItsSettledPointReadsAsFarAsItHoldsWithNoTornRecord) {
  ASSERT_TRUE(fs::write_file(log_, "{\"r\":0}\n{\"r\":1}\n{\"r\":2}\n"));
  ASSERT_TRUE(fs::write_file(dir_ / "log-cursor.json", "1"));
  struct Case {
    const char* name;
    std::uint64_t cut;
    Seen seen;
  };
  const Case cases[] = {
      {"at a record's end", 16, {2, {"8:{\"r\":0}", "16:{\"r\":1}"}, {"8:{\"r\":0}", "16:{\"r\":1}"}, std::nullopt, 8}},
      {"within a record", 12, {1, {"8:{\"r\":0}"}, {"8:{\"r\":0}"}, std::nullopt, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::write_file(log_, "{\"r\":0}\n{\"r\":1}\n{\"r\":2}\n"));
    Seen seen;
    auto moment = t_.at_one_moment(kLog, [&]() -> Result<void> {
      EXPECT_EQ(see(t_).count, 3u);
      auto log = fs::File::open(log_, fs::OpenOptions::read_write());
      EXPECT_TRUE(log && log->truncate(c.cut));
      seen = see(t_);
      return {};
    });
    ASSERT_TRUE(moment) << moment.error().message();
    EXPECT_EQ(seen, c.seen);
  }
}

// While a writer holds the queue's lock, another thread of the process reads
// the log; the writer then cuts its torn tail and appends a record of the
// same length, within one second of a file system that keeps whole seconds.
// What the writer then reads is the log as it is, not the other thread's look.
TEST_F(LocalMoment, AReadOfAnotherThreadWhileAWriterHoldsTheLockDoesNotServeTheWriter) {
  // Every look is taken for one at a log that held still, and every change
  // falls within one second.
  fs::LookSeams seams({.ahead = std::chrono::seconds(10), .tick = std::chrono::seconds(1), .frozen = true});
  const std::string torn = "{\"torn\":\"aaaa";
  ASSERT_TRUE(fs::write_file(log_, "{\"r\":0}\n" + torn));
  auto lock = local::lock_path(dir_.path(), kLog);
  ASSERT_TRUE(lock) << lock.error().message();
  std::uint64_t other_counted = 0;
  std::thread other([&] {
    auto counted = t_.count_records(kLog);
    if (counted) other_counted = *counted;
  });
  other.join();
  EXPECT_EQ(other_counted, 1u);
  const std::string record = "{\"r\":\"" + std::string(torn.size() - 9, 'b') + "\"}";
  ASSERT_EQ(record.size() + 1, torn.size());
  auto appended = local::append_locked(dir_.path(), kLog, record, env_);
  ASSERT_TRUE(appended) << appended.error().message();
  LocalExclusive view(t_, {kLog});
  auto counted = view.count_records(kLog);
  ASSERT_TRUE(counted) << counted.error().message();
  EXPECT_EQ(*counted, 2u);
}

}  // namespace
}  // namespace qm::transport
