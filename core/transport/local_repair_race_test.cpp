// A reader that holds no lock races the writer that repairs a torn tail: it
// may have read the first bytes of the torn line when the writer cuts them and
// appends its own record in their place, in an earlier read or earlier in the
// same read. Whatever it reads then, every record it hands out, counts or
// finds the end of must be one the log holds. The writer acts at a point made
// certain through the file read hook: just before the reader's first read past
// the start of the torn line, or in the middle of one read that returns torn
// bytes, each such read in turn.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport {
namespace {

const QueueName kLog = QueueName::literal("log");

std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> out;
  const local::Split split = local::split_records(bytes);
  for (const local::Span& span : split.records) out.push_back(bytes.substr(span.begin, span.end - span.begin));
  return out;
}

std::string read_log(const std::string& path) {
  auto bytes = fs::read_file(path);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// The log before the repair: whole records, then a torn line of `torn` bytes.
struct Race {
  std::string name;
  std::string whole;          // the records before the torn line, each with its line feed
  std::size_t torn;           // bytes of the torn line, all 'A' after its opening
  std::string appended;       // the record the repairing writer appends
  std::vector<std::string> later;  // records appended after it
};

std::vector<std::string> numbered(int first, int count) {
  std::vector<std::string> out;
  for (int n = first; n < first + count; ++n) out.push_back(fmt::format("{{\"n\":{}}}", n));
  return out;
}

std::vector<Race> races() {
  return {
      // A torn line shorter than a read: the walk's read that meets the end
      // of the file, then one more read there after the repair.
      {"short torn tail", "{\"n\":1}\n{\"n\":2}\n", 40, "{\"r\":\"" + std::string(60, 'B') + "\"}", {}},
      // A new record shorter than the torn bytes already read, and records
      // after it that reach past where the torn line ended.
      {"shorter record", "{\"n\":1}\n", 3000, "{\"r\":\"B\"}", numbered(100, 400)},
      // A torn line longer than every read of the walk.
      {"long torn line", "{\"n\":1}\n", 600 * 1024, "{\"r\":\"" + std::string(700 * 1024, 'B') + "\"}", {"{\"n\":5}"}},
  };
}

// Whether `seen` are the log's records `all` (or, unless `exact`, the first of
// them, and at least `least`), told briefly: records may be long.
::testing::AssertionResult same_records(const std::vector<std::string>& seen, const std::vector<std::string>& all,
                                        bool exact = true, std::size_t least = 0) {
  for (std::size_t i = 0; i < std::min(seen.size(), all.size()); ++i) {
    if (seen[i] != all[i]) {
      const std::string& bad = seen[i];
      return ::testing::AssertionFailure() << "record " << i << " of " << bad.size() << " bytes ("
                                           << bad.substr(0, 12) << "..." << bad.substr(bad.size() - std::min<std::size_t>(bad.size(), 12))
                                           << ") is not the log's (" << all[i].size() << " bytes)";
    }
  }
  if (exact ? seen.size() != all.size() : seen.size() > all.size() || seen.size() < least) {
    return ::testing::AssertionFailure() << seen.size() << " records met where the log holds " << all.size();
  }
  return ::testing::AssertionSuccess();
}

// Which read of those that return torn bytes the splice falls in: the first
// few, then ever fewer of the many that small pieces make.
std::size_t next_skip(std::size_t skip) { return skip < 4 ? skip + 1 : skip * 4; }

// How many of the torn line's bytes a spliced read returns from before the
// repair: a thousand, or half of a shorter line.
std::size_t kept(const Race& race) { return std::min<std::size_t>(1000, race.torn / 2); }

std::string torn_line(std::size_t bytes) {
  std::string line = "{\"r\":\"";
  line.append(bytes > line.size() ? bytes - line.size() : 0, 'A');
  return line;
}

// Walk sizes: the default, small pieces, and read ahead with one and two readers.
struct Walk {
  std::size_t piece_bytes;
  std::uint64_t read_ahead_at;
  std::size_t readers;
};
class LocalRepairRace : public ::testing::Test {
 protected:
  // Writes the race's log and returns where its torn line starts.
  std::uint64_t plant(const Race& race) {
    EXPECT_TRUE(fs::write_file(path_, race.whole + torn_line(race.torn)));
    return race.whole.size();
  }
  // The writer's side: its own transport cuts the torn line and appends.
  void repair(const Race& race) {
    LocalTransport writer(dir_.path(), Env::system());
    ASSERT_TRUE(writer.append(kLog, race.appended));
    for (const std::string& record : race.later) ASSERT_TRUE(writer.append(kLog, record));
  }

  std::vector<std::string> walk_records(const Walk& walk);

  fs::TempDir dir_;
  std::string path_ = dir_ / "log.jsonl";
  LocalTransport reader_{dir_.path(), Env::system()};
};

constexpr Walk kWalks[] = {
    {local::kWalkPiece, local::kWalkReadAheadAt, 1}, {16, local::kWalkReadAheadAt, 1},
    {local::kWalkPiece, 0, 1}, {16, 0, 1}, {64, 0, 2}, {local::kWalkPiece, 0, 2}};

// The records a walk of the log in `walk`'s shape visits.
std::vector<std::string> LocalRepairRace::walk_records(const Walk& walk) {
  std::vector<std::string> seen;
  auto log = fs::File::open(path_, fs::OpenOptions::reading());
  EXPECT_TRUE(log);
  if (!log) return seen;
  auto walked = local::walk_lines(
      *log, 0,
      [&](const local::WalkedLine& line) {
        if (local::is_record_line(line.line)) seen.emplace_back(line.line);
        return true;
      },
      walk.piece_bytes, walk.read_ahead_at, walk.readers);
  EXPECT_TRUE(walked);
  return seen;
}

TEST_F(LocalRepairRace, AWalkHandsOutOnlyLinesTheLogHolds) {
  for (const Race& race : races()) {
    for (const Walk& walk : kWalks) {
      SCOPED_TRACE(fmt::format("{}, piece_bytes {}, read ahead at {}, {} readers", race.name, walk.piece_bytes,
                               walk.read_ahead_at, walk.readers));
      const std::uint64_t torn_at = plant(race);
      std::vector<std::string> seen;
      {
        fs::OnceBeforeRead hook(path_, torn_at, torn_at + race.torn, [&] { repair(race); });
        seen = walk_records(walk);
        ASSERT_TRUE(hook.acted());
      }
      // One reader meets the log as the writer left it. Two read side by
      // side, and one may meet the end while the other waits for the writer:
      // it meets the log as it was then.
      EXPECT_TRUE(same_records(seen, records_of(read_log(path_)), walk.readers == 1, records_of(race.whole).size()));
    }
  }
}

TEST_F(LocalRepairRace, ReadsVisitsAndCountsMeetOnlyRecordsTheLogHolds) {
  for (const Race& race : races()) {
    SCOPED_TRACE(race.name);
    {
      const std::uint64_t torn_at = plant(race);
      fs::OnceBeforeRead hook(path_, torn_at, torn_at + race.torn, [&] { repair(race); });
      auto batch = reader_.read(kLog, std::nullopt, UINT64_MAX);
      ASSERT_TRUE(batch);
      ASSERT_TRUE(hook.acted());
      std::vector<std::string> seen;
      for (const ReadRecord& record : batch->records) seen.push_back(record.bytes);
      EXPECT_TRUE(same_records(seen, records_of(read_log(path_)))) << "read";
    }
    {
      const std::uint64_t torn_at = plant(race);
      fs::OnceBeforeRead hook(path_, torn_at, torn_at + race.torn, [&] { repair(race); });
      std::vector<std::string> seen;
      ASSERT_TRUE(reader_.visit_records(kLog, std::nullopt, 1, [&](const RecordView& record) {
        seen.emplace_back(record.bytes);
        return true;
      }));
      ASSERT_TRUE(hook.acted());
      EXPECT_TRUE(same_records(seen, records_of(read_log(path_)))) << "visit";
    }
    // Counting, on the caller's thread and read ahead by two threads; and
    // finding the end of the last record, which the repair may have moved.
    for (std::uint64_t read_ahead_at : {local::kWalkReadAheadAt, std::uint64_t{0}}) {
      const std::uint64_t torn_at = plant(race);
      std::uint64_t counted = 0;
      {
        fs::OnceBeforeRead hook(path_, torn_at, torn_at + race.torn, [&] { repair(race); });
        auto log = fs::File::open(path_, fs::OpenOptions::reading());
        ASSERT_TRUE(log);
        auto count = local::count_records(*log, 0, UINT64_MAX, read_ahead_at);
        ASSERT_TRUE(count);
        ASSERT_TRUE(hook.acted());
        counted = *count;
      }
      // Every read after the first past the torn line's start saw the log
      // as the writer left it; but two threads read ahead, and one may meet
      // the end while the other waits for the writer.
      const std::string after = read_log(path_);
      const std::size_t records = records_of(after).size();
      const bool side_by_side = read_ahead_at == 0;
      if (side_by_side) {
        EXPECT_GE(counted, records_of(race.whole).size());
        EXPECT_LE(counted, records);
      } else {
        EXPECT_EQ(counted, records);
      }

      const std::uint64_t torn_again = plant(race);
      fs::OnceBeforeRead hook(path_, torn_again, torn_again + race.torn, [&] { repair(race); });
      auto log = fs::File::open(path_, fs::OpenOptions::reading());
      ASSERT_TRUE(log);
      auto end = local::record_end(*log, records, read_ahead_at);
      ASSERT_TRUE(end);
      ASSERT_TRUE(hook.acted());
      std::vector<std::uint64_t> ends;
      for (const local::Span& span : local::split_records(after).records) ends.push_back(span.end + 1);
      if (side_by_side) {
        ASSERT_GE(end->records, 1u);
        ASSERT_LE(end->records, records);
        EXPECT_EQ(end->end, ends[end->records - 1]);
      } else {
        EXPECT_EQ(end->records, records);
        EXPECT_EQ(end->end, after.size());
      }
    }
  }
}

TEST_F(LocalRepairRace, AReadThatJoinsBytesFromBeforeAndAfterARepairIsNeverHandedOut) {
  for (const Race& race : races()) {
    for (const Walk& walk : kWalks) {
      SCOPED_TRACE(fmt::format("{}, piece_bytes {}, read ahead at {}, {} readers", race.name, walk.piece_bytes,
                               walk.read_ahead_at, walk.readers));
      for (std::size_t skip = 0;; skip = next_skip(skip)) {
        SCOPED_TRACE(fmt::format("the splice in read {} of those that return torn bytes", skip));
        const std::uint64_t torn_at = plant(race);
        std::vector<std::string> seen;
        bool acted = false;
        {
          fs::SplicedRead splice(path_, torn_at, kept(race), [&] { repair(race); }, skip);
          seen = walk_records(walk);
          acted = splice.acted();
        }
        if (!acted) {
          EXPECT_GT(skip, 0u) << "no read returned torn bytes";
          break;
        }
        EXPECT_TRUE(same_records(seen, records_of(read_log(path_)), walk.readers == 1, records_of(race.whole).size()));
      }
    }
  }
}

TEST_F(LocalRepairRace, ReadsVisitsCountsAndEndsNeverMeetARecordOneReadJoined) {
  for (const Race& race : races()) {
    SCOPED_TRACE(race.name);
    for (std::size_t skip = 0;; skip = next_skip(skip)) {
      SCOPED_TRACE(fmt::format("the splice in read {} of those that return torn bytes", skip));
      bool any = false;
      {
        const std::uint64_t torn_at = plant(race);
        fs::SplicedRead splice(path_, torn_at, kept(race), [&] { repair(race); }, skip);
        auto batch = reader_.read(kLog, std::nullopt, UINT64_MAX);
        ASSERT_TRUE(batch);
        std::vector<std::string> seen;
        for (const ReadRecord& record : batch->records) seen.push_back(record.bytes);
        EXPECT_TRUE(same_records(seen, records_of(read_log(path_)))) << "read";
        any = any || splice.acted();
      }
      {
        const std::uint64_t torn_at = plant(race);
        fs::SplicedRead splice(path_, torn_at, kept(race), [&] { repair(race); }, skip);
        std::vector<std::string> seen;
        ASSERT_TRUE(reader_.visit_records(kLog, std::nullopt, 1, [&](const RecordView& record) {
          seen.emplace_back(record.bytes);
          return true;
        }));
        EXPECT_TRUE(same_records(seen, records_of(read_log(path_)))) << "visit";
        any = any || splice.acted();
      }
      for (std::uint64_t read_ahead_at : {local::kWalkReadAheadAt, std::uint64_t{0}}) {
        const std::uint64_t torn_at = plant(race);
        std::uint64_t counted = 0;
        {
          fs::SplicedRead splice(path_, torn_at, kept(race), [&] { repair(race); }, skip);
          auto log = fs::File::open(path_, fs::OpenOptions::reading());
          ASSERT_TRUE(log);
          auto count = local::count_records(*log, 0, UINT64_MAX, read_ahead_at);
          ASSERT_TRUE(count);
          counted = *count;
          any = any || splice.acted();
        }
        // One reader counts the log as the writer left it; two side by side
        // may count it as it was when one met the end.
        const std::size_t records = records_of(read_log(path_)).size();
        if (read_ahead_at == 0) {
          EXPECT_GE(counted, records_of(race.whole).size());
          EXPECT_LE(counted, records);
        } else {
          EXPECT_EQ(counted, records);
        }

        // The end of the n-th record is where the log's n-th record ends.
        const std::uint64_t torn_again = plant(race);
        const std::uint64_t n = records_of(race.whole).size() + 1 + race.later.size() / 2;
        fs::SplicedRead splice(path_, torn_again, kept(race), [&] { repair(race); }, skip);
        auto log = fs::File::open(path_, fs::OpenOptions::reading());
        ASSERT_TRUE(log);
        auto end = local::record_end(*log, n, read_ahead_at);
        ASSERT_TRUE(end);
        any = any || splice.acted();
        const std::string now = read_log(path_);
        std::vector<std::uint64_t> ends;
        for (const local::Span& span : local::split_records(now).records) ends.push_back(span.end + 1);
        ASSERT_GE(end->records, 1u);
        ASSERT_LE(end->records, ends.size());
        EXPECT_EQ(end->end, ends[end->records - 1]) << "record_end of " << n;
      }
      if (!any) {
        EXPECT_GT(skip, 0u) << "no read returned torn bytes";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace qm::transport
