// A visit of a local log hands records out of one reused buffer: over logs
// the contract cannot append (blank and white-space lines, torn tails, lines
// that straddle or outgrow the buffer), it must see exactly what `read` and a
// split of the whole file see.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <unistd.h>

#include <cstdint>
#include <random>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/test_support.h"
#include "platform/fs/temp_dir.h"
#include "platform/text/processor_test_support.h"

namespace qm::transport {
namespace {

// Each test runs on every processor path the build and this machine have.
using LocalVisit = text::EveryPath;

const QueueName kLog = QueueName::literal("log");

// Each record as "{position token}:{bytes}", or the failure's message.
std::vector<std::string> read_all(Transport& t, std::optional<Position> from) {
  auto batch = t.read(kLog, from, ~0ull);
  if (!batch) return {"<" + batch.error().message() + ">"};
  std::vector<std::string> out;
  for (const auto& r : batch->records) out.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
  return out;
}

std::vector<std::string> visit_all(Transport& t, std::optional<Position> from,
                                   std::size_t stop_after = ~std::size_t{0}) {
  std::vector<std::string> out;
  auto visit = t.visit_records(kLog, from, 1, [&](const RecordView& r) {
    out.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
    return out.size() < stop_after;
  });
  if (!visit) out.push_back("<" + visit.error().message() + ">");
  return out;
}

TEST_P(LocalVisit, SeesWhatReadSeesOverATableOfLogs) {
  const std::string longer = std::string(local::kWalkPiece + 100, 'x');
  const std::string filler = std::string(local::kWalkPiece - 3, 'f');  // its line feed lands on the piece_bytes's last byte
  const std::string logs[] = {
      "",
      "\n",
      " \t\r\f\n\n",
      "one\n  \t\ntwo\n",
      "\v\n \v \nx\r\n",         // a vertical tab is not white space here
      "one\ntwo",                 // torn tail
      "one\n   ",                 // a torn tail of white space
      "torn only",
      longer + "\n" + longer,     // a record and a torn tail, each longer than the buffer
      "a\n" + filler + "\n\nb\n" + longer + "\n \n{\"c\":1}\nrest",
  };
  for (const std::string& log : logs) {
    SCOPED_TRACE(fmt::format("log of {} bytes: {}", log.size(), log.substr(0, 40)));
    fs::TempDir dir;
    ASSERT_TRUE(fs::write_file(dir / "log.jsonl", log));
    LocalTransport transport(dir.path(), Env::system());

    // From the start and from every line's end, blank lines' included.
    std::vector<std::optional<Position>> starts = {std::nullopt};
    for (std::size_t i = 0; i < log.size(); ++i) {
      if (log[i] == '\n') starts.push_back(Position::from_token(i + 1));
    }
    for (const auto& from : starts) {
      SCOPED_TRACE(from ? from->debug() : "start");
      const std::vector<std::string> all = read_all(transport, from);
      EXPECT_EQ(visit_all(transport, from), all);
      // Stopped after each record, then resumed from the position it saw.
      for (std::size_t stop = 1; stop <= all.size(); ++stop) {
        std::vector<std::string> seen = visit_all(transport, from, stop);
        ASSERT_EQ(seen.size(), stop);
        const std::string& last = seen.back();
        auto rest = visit_all(transport, Position::from_token(std::stoull(last.substr(0, last.find(':')))));
        seen.insert(seen.end(), rest.begin(), rest.end());
        EXPECT_EQ(seen, all) << "stopped after " << stop;
      }
    }
    // Within a line, the torn tail's included, and past the end: refused
    // as a read refuses them.
    for (std::size_t i = 1; i <= log.size() + 1; ++i) {
      if (i <= log.size() && log[i - 1] == '\n') continue;
      const auto from = Position::from_token(i);
      const std::vector<std::string> refused = read_all(transport, from);
      ASSERT_EQ(refused.size(), 1u);
      ASSERT_EQ(refused[0].front(), '<');
      EXPECT_EQ(visit_all(transport, from), refused);
      if (i > 50) i = std::max(i, log.size() - 3);  // the long lines' middles tell nothing more
    }
  }
}

// Buffer sizes of a walk, where it starts to read ahead (never for these
// small logs, or always) and with how many threads.
struct WalkSize {
  std::size_t piece_bytes;
  std::uint64_t read_ahead_at;
  std::size_t readers = 1;
};
constexpr WalkSize kWalkSizes[] = {
    {1, local::kWalkReadAheadAt}, {2, local::kWalkReadAheadAt}, {3, local::kWalkReadAheadAt},
    {7, local::kWalkReadAheadAt}, {64, local::kWalkReadAheadAt}, {4096, local::kWalkReadAheadAt},
    {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {7, 0, 1}, {64, 0, 1}, {4096, 0, 1},
    {1, 0, 2}, {2, 0, 2}, {3, 0, 2}, {7, 0, 2}, {64, 0, 2}, {4096, 0, 2},
};

// The walk under a visit, in buffers far smaller than its lines: every line
// feed, blank lines', and the torn rest as a split of the whole log gives
// them, over random logs of few distinct bytes.
TEST_P(LocalVisit, WalksInSmallBuffersMatchASplitOfTheWholeLog) {
  std::mt19937 random(20261216);
  const char alphabet[] = {'a', 'b', ' ', '\t', '\r', '\f', '\v', '\n', '\n', '\n'};
  fs::TempDir dir;
  const std::string path = dir / "log.jsonl";
  for (int round = 0; round < 300; ++round) {
    std::string log(random() % 200, ' ');
    for (char& c : log) c = alphabet[random() % sizeof alphabet];
    ASSERT_TRUE(fs::write_file(path, log));
    auto file = local::open_file(path, fs::OpenOptions::reading());
    ASSERT_TRUE(file);

    std::string expected;
    local::Split split = local::split_records(log);
    for (const local::Span& span : split.records) {
      expected += fmt::format("{}:{}|", span.end + 1, log.substr(span.begin, span.end - span.begin));
    }
    if (split.torn) expected += fmt::format("torn {}-{}", split.torn->begin, split.torn->end);

    // On the caller's thread, and read ahead on another.
    for (const auto& [piece_bytes, read_ahead_at, readers] : kWalkSizes) {
      SCOPED_TRACE(fmt::format("round {}, buffer of {}, read ahead at {} by {}", round, piece_bytes, read_ahead_at, readers));
      std::string walked_out;
      // What a line's `ahead` holds is the log from the line's start on, up to
      // a line feed; lines of one piece share the end of it.
      std::string ahead_faults;
      std::uint64_t piece = 0;
      const char* piece_end = nullptr;
      auto walked = local::walk_lines(*file, 0, [&](const local::WalkedLine& walked) {
        const std::string_view line = walked.line;
        if (local::is_record_line(line)) walked_out += fmt::format("{}:{}|", walked.end, line);
        const std::size_t begin = walked.end - 1 - line.size();
        const char* ahead_end = walked.ahead.data() + walked.ahead.size();
        if (walked.ahead.data() != line.data() || walked.ahead.size() <= line.size() || walked.ahead.back() != '\n' ||
            walked.ahead != std::string_view(log).substr(begin, walked.ahead.size()) || walked.piece < piece ||
            (walked.piece == piece && ahead_end != piece_end)) {
          ahead_faults += fmt::format("line ending at {} ", walked.end);
        }
        piece = walked.piece;
        piece_end = ahead_end;
        return true;
      }, piece_bytes, read_ahead_at, readers);
      EXPECT_EQ(ahead_faults, "");
      ASSERT_TRUE(walked) << walked.error().message();
      if (walked->torn) walked_out += fmt::format("torn {}-{}", walked->torn->begin, walked->torn->end);
      ASSERT_EQ(walked_out, expected);
    }
  }
}

// "{end}:{line}|" for each line of `log` with a line feed.
std::string lines_of(std::string_view log) {
  std::string out;
  for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string_view::npos; at = nl + 1) {
    out += fmt::format("{}:{}|", nl + 1, log.substr(at, nl - at));
  }
  return out;
}

// A visitor that stops early leaves a reader that is still reading ahead:
// the walk stops it and hands back what was seen, again and again.
TEST_P(LocalVisit, WalkStoppedEarlyStopsItsReader) {
  fs::TempDir dir;
  const std::string path = dir / "log.jsonl";
  std::string log;
  for (int i = 0; i < 40000; ++i) log += fmt::format("{{\"n\":{}}}\n", i);
  ASSERT_TRUE(fs::write_file(path, log));
  auto file = local::open_file(path, fs::OpenOptions::reading());
  ASSERT_TRUE(file);
  for (std::size_t stop : {1, 2, 3, 100, 1000}) {
    for (std::size_t piece_bytes : {7, 4096, 65536}) {
    for (std::size_t readers : {1, 2}) {
      SCOPED_TRACE(fmt::format("stop after {}, buffer of {}, {} readers", stop, piece_bytes, readers));
      std::string seen;
      std::size_t lines = 0;
      auto walked = local::walk_lines(*file, 0, [&](const local::WalkedLine& walked) {
        seen += fmt::format("{}:{}|", walked.end, walked.line);
        return ++lines < stop;
      }, piece_bytes, 0, readers);
      ASSERT_TRUE(walked) << walked.error().message();
      EXPECT_FALSE(walked->torn);
      EXPECT_EQ(lines, stop);
      EXPECT_TRUE(lines_of(log).starts_with(seen)) << seen.substr(0, 200);
    }
    }
  }
}

// A log appended to while it is walked, in writes that cut lines anywhere:
// the walk sees a prefix of its lines, and a torn rest only of bytes after
// the last line it saw, up to the end of the file at some moment.
TEST_P(LocalVisit, WalkOfALogAppendedMeanwhileSeesAPrefixOfItsLines) {
  std::mt19937 random(20261217);
  fs::TempDir dir;
  const std::string path = dir / "log.jsonl";
  for (const auto& [piece_bytes, read_ahead_at, readers] : kWalkSizes) {
    SCOPED_TRACE(fmt::format("buffer of {}, read ahead at {} by {}", piece_bytes, read_ahead_at, readers));
    std::string log = "first\nsecond\n\nthird\n";
    ASSERT_TRUE(fs::write_file(path, log));
    std::string more;
    for (int i = 0; i < 300; ++i) more += fmt::format("{{\"n\":{}}}\n", i) + (i % 7 == 0 ? " \n" : "");
    auto file = local::open_file(path, fs::OpenOptions::reading());
    auto appender = local::open_file(path, fs::OpenOptions::append_create());
    ASSERT_TRUE(file && appender);
    std::size_t appended = 0;
    std::string seen;
    std::uint64_t last_end = 0;
    auto walked = local::walk_lines(*file, 0, [&](const local::WalkedLine& walked) {
      seen += fmt::format("{}:{}|", walked.end, walked.line);
      last_end = walked.end;
      if (appended < more.size()) {
        const std::size_t n = std::min<std::size_t>(1 + random() % 40, more.size() - appended);
        EXPECT_TRUE(appender->write_all(std::string_view(more).substr(appended, n)));
        appended += n;
      }
      return true;
    }, piece_bytes, read_ahead_at, readers);
    ASSERT_TRUE(walked) << walked.error().message();
    log += more.substr(0, appended);
    const std::string all = lines_of(log);
    EXPECT_TRUE(seen.starts_with(lines_of("first\nsecond\n\nthird\n"))) << seen.substr(0, 200);
    EXPECT_TRUE(all.starts_with(seen)) << seen.substr(0, 200);
    if (walked->torn) {
      EXPECT_EQ(walked->torn->begin, last_end);
      EXPECT_LE(walked->torn->end, log.size());
      EXPECT_EQ(log.substr(walked->torn->begin, walked->torn->end - walked->torn->begin).find('\n'), std::string::npos);
    }
  }
}

// A read that fails mid-walk (a page of memory read through /proc/self/mem,
// with an unreadable page after it) fails the walk after every line before it.
TEST_P(LocalVisit, WalkFailsAfterTheLinesBeforeAFailedRead) {
  fs::TempDir dir;
  const std::string path = dir / "pages";
  const long page = ::sysconf(_SC_PAGESIZE);
  std::string bytes;
  while (bytes.size() < 2 * static_cast<std::size_t>(page)) bytes += fmt::format("line {:010}\n", bytes.size());
  bytes.resize(2 * page);
  const std::string first_page = bytes.substr(0, page);
  ASSERT_TRUE(fs::write_file(path, bytes));
  auto file = local::open_file(path, fs::OpenOptions::reading());
  ASSERT_TRUE(file);
  // A first walk looks at the log's end; taken for a log that has held
  // still, that look serves the walks below, so that the failed read is one
  // of the walk's own.
  {
    fs::LookSeams later(fs::LookSeams::later());
    ASSERT_TRUE(local::walk_lines(*file, 0, [](const local::WalkedLine&) { return true; }));
  }
  for (const auto& [piece_bytes, read_ahead_at, readers] : kWalkSizes) {
    if (page % piece_bytes != 0) continue;  // a read across the two pages would lose its first part
    SCOPED_TRACE(fmt::format("buffer of {}, read ahead at {} by {}", piece_bytes, read_ahead_at, readers));
    std::string seen;
    std::expected<local::Walked, TransportError> walked;
    {
      // Reading the second page fails.
      fs::FailedReads failing(path, page);
      walked = local::walk_lines(*file, 0, [&](const local::WalkedLine& walked) {
        seen += fmt::format("{}:{}|", walked.end, walked.line);
        return true;
      }, piece_bytes, read_ahead_at, readers);
    }
    EXPECT_EQ(seen, lines_of(first_page));
    ASSERT_FALSE(walked);
    EXPECT_NE(walked.error().message().find(path), std::string::npos) << walked.error().message();
  }
}

QM_ON_EVERY_PATH(LocalVisit);

}  // namespace
}  // namespace qm::transport
