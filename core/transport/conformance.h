// The contract every transport kind keeps, as one type-parameterised test
// suite, `TransportContract`, for a test program to instantiate over its
// kinds (the built-in kinds beside the transport, the plugin client beside
// it) and over `SectionViewKind` of each: the view an exclusive section hands
// its body. What only one kind does is tested beside that kind.
//
// A kind is a factory class: it builds the transport under test and gives
// `transport()`, and `other()`, a second handle on the same storage outside
// every section (a second client of the same bus). Its constants say
// whether the kind itself refuses a record that is not one non-empty line
// with `TransportError::BadRecord` (`kRefusesBadRecords`), and whether a
// handle serves one request at a time, so that a call waits while another
// call of the same handle waits for a section (`kOneRequestAtATime`).
//
// A test that needs another thread to be waiting sees it wait, in what the
// kernel shows of the thread (and of the plugin processes), rather than
// sleeping and assuming it: on a loaded machine a sleep proves nothing.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/transport/transport.h"

// A namespace of its own (not an anonymous one), which the kinds share, so
// that test names show the kinds plainly.
namespace qm::transport::contract {

using std::chrono::milliseconds;

inline const QueueName kA = QueueName::literal("a");
inline const QueueName kB = QueueName::literal("b");
// Never held by a kind's own section: the queue of the tests that make
// another handle wait for a section.
inline const QueueName kFree = QueueName::literal("free");

// Whether a thread or a process is settled: blocked in the kernel (on a
// lock, a condition, a pipe or a timer) or gone, rather than running or
// waiting for the disk. Read from its /proc stat line, whose state follows
// the command name in parentheses.
inline bool settled(const std::filesystem::path& stat_file) {
  std::ifstream in(stat_file);
  std::string line;
  if (!std::getline(in, line)) return true;  // gone
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= line.size()) return false;
  const char state = line[name_end + 2];
  return state != 'R' && state != 'D';
}

// The child processes of this process (the plugins of a plugin kind), as
// the kernel lists them per thread.
inline std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// Waits until the thread `tid` of this process is blocked in the kernel and
// every child process is settled too, so that a request the thread made of
// a plugin has reached the point where the plugin waits as well. Gives up
// (false) once `stop()` holds or after a minute. A thread that runs or has
// ended is not blocked: the caller learns its wait was reached, not assumed.
inline bool await_blocked(const std::atomic<pid_t>& tid, const std::function<bool()>& stop) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!stop() && std::chrono::steady_clock::now() < limit) {
    const pid_t thread = tid.load();
    if (thread != 0) {
      const auto stat_file = std::filesystem::path("/proc/self/task") / std::to_string(thread) / "stat";
      bool all = std::filesystem::exists(stat_file) && settled(stat_file);
      for (pid_t child : child_processes()) {
        if (!all) break;
        all = settled(std::filesystem::path("/proc") / std::to_string(child) / "stat");
      }
      if (all) return true;
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  return false;
}

// The view of a section over `a`, opened by the base kind's transport and
// held, on a thread of its own, for the whole test.
template <class Base>
class SectionViewKind {
 public:
  static constexpr bool kRefusesBadRecords = Base::kRefusesBadRecords;
  static constexpr bool kOneRequestAtATime = Base::kOneRequestAtATime;

  SectionViewKind() {
    holder_ = std::thread([this] {
      auto held = base_.transport().exclusive(kA, [this](Transport& view) -> Result<void> {
        std::unique_lock lock(mutex_);
        view_ = &view;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return {};
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      if (!held) failure_ = held.error().message();
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return view_ != nullptr || ended_; });
  }
  ~SectionViewKind() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    holder_.join();
  }

  Transport& transport() {
    if (view_ == nullptr) ADD_FAILURE() << "the section did not open: " << failure_;
    return *view_;
  }
  Transport& other() { return base_.other(); }

 private:
  Base base_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Transport* view_ = nullptr;
  bool released_ = false;
  bool ended_ = false;
  std::string failure_;
  std::thread holder_;
};

// Results folded into plain values, so a failed operation shows its message
// in the comparison instead of being dereferenced.
inline std::vector<std::string> records(Transport& t, const QueueName& q, std::optional<Position> from = std::nullopt,
                                 std::uint64_t limit = 1000) {
  auto batch = t.read(q, from, limit);
  if (!batch) return {"<" + batch.error().message() + ">"};
  std::vector<std::string> out;
  for (const auto& r : batch->records) out.push_back(r.bytes);
  return out;
}

// Each record as "{position token}:{bytes}", from `read` or from a visit that
// stops after `stop_after` records.
inline std::vector<std::string> read_with_positions(Transport& t, const QueueName& q, std::optional<Position> from) {
  auto batch = t.read(q, from, ~0ull);
  if (!batch) return {"<" + batch.error().message() + ">"};
  std::vector<std::string> out;
  for (const auto& r : batch->records) out.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
  return out;
}
inline std::vector<std::string> visited(Transport& t, const QueueName& q, std::optional<Position> from,
                                        std::uint64_t batch, std::size_t stop_after = ~std::size_t{0}) {
  std::vector<std::string> out;
  // A record's `ahead` starts with its bytes; records of one piece share its
  // end; a piece's number is new to the process (above any of earlier visits).
  const std::uint64_t before = new_piece_number();
  std::optional<std::pair<std::uint64_t, const char*>> piece;
  auto visit = t.visit_records(q, from, batch, [&](const RecordView& r) {
    out.push_back(fmt::format("{}:{}", r.position.token(), r.bytes));
    const char* ahead_end = r.ahead.data() + r.ahead.size();
    if (r.ahead.data() != r.bytes.data() || r.ahead.size() < r.bytes.size() || r.piece <= before ||
        (piece && (r.piece < piece->first || (r.piece == piece->first && ahead_end != piece->second)))) {
      out.push_back("<ahead does not follow the record>");
    }
    piece.emplace(r.piece, ahead_end);
    return out.size() < stop_after;
  });
  if (!visit) out.push_back("<" + visit.error().message() + ">");
  return out;
}

inline std::string fingerprint(Transport& t, const QueueName& q) {
  auto print = t.fingerprint(q);
  return print ? print->debug() : "<" + print.error().message() + ">";
}

inline std::string cursor(Transport& t, const QueueName& q, const ConsumerName& c) {
  auto at = t.cursor(q, c);
  if (!at) return "<" + at.error().message() + ">";
  return *at ? (*at)->debug() : "none";
}

inline Result<void> landed(Result<Position> appended) {
  if (!appended) return std::unexpected(appended.error());
  return {};
}

template <class Kind>
class TransportContract : public ::testing::Test {
 protected:
  Transport& t() { return kind_.transport(); }
  Transport& other() { return kind_.other(); }

  // Appends `record` to `q`, failing the test when it does not land.
  Position append(const QueueName& q, std::string_view record) {
    auto at = t().append(q, record);
    EXPECT_TRUE(at) << at.error().message();
    return at.value_or(Position());
  }

  Kind kind_;
};

TYPED_TEST_SUITE_P(TransportContract);

TYPED_TEST_P(TransportContract, AppendedRecordsReadBackInOrderWithTheirPositions) {
  Transport& t = this->t();
  auto empty = t.read(kA, std::nullopt, 10);
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->records.empty());
  EXPECT_FALSE(empty->torn);

  std::vector<Position> at;
  for (std::string_view r : {"{\"n\":1}", "two\r", "\v", "  four  "}) at.push_back(this->append(kA, r));
  auto batch = t.read(kA, std::nullopt, 10);
  ASSERT_TRUE(batch) << batch.error().message();
  ASSERT_EQ(batch->records.size(), 4u);
  std::vector<std::string> bytes;
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.push_back(batch->records[i].bytes);
    EXPECT_EQ(batch->records[i].position, at[i]) << i;
  }
  // Kept as given: a carriage return, a lone vertical tab, blanks around.
  EXPECT_EQ(bytes, (std::vector<std::string>{"{\"n\":1}", "two\r", "\v", "  four  "}));
  EXPECT_FALSE(batch->torn);

  // After a position: the records after it; a limit cuts the batch short.
  EXPECT_EQ(records(t, kA, at[0]), (std::vector<std::string>{"two\r", "\v", "  four  "}));
  EXPECT_EQ(records(t, kA, at[0], 2), (std::vector<std::string>{"two\r", "\v"}));
  EXPECT_EQ(records(t, kA, std::nullopt, 0), std::vector<std::string>{});
  EXPECT_EQ(records(t, kA, at[3]), std::vector<std::string>{});  // from the end: nothing, no error
  // Queues are apart.
  EXPECT_EQ(records(t, kB), std::vector<std::string>{});
}

// The count a numbered push gives its record: every whole record. (Counting
// across many batches of reading is tested beside the kinds.)
TYPED_TEST_P(TransportContract, CountsEveryRecordOfTheQueue) {
  Transport& t = this->t();
  auto none = t.count_records(kA);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, 0u);
  for (std::string_view r : {"{\"n\":1}", "two\r", "\v", "  four  "}) this->append(kA, r);
  for (int i = 0; i < 6; ++i) this->append(kA, fmt::format("{{\"i\":{}}}", i));
  auto count = t.count_records(kA);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 10u);
  auto apart = t.count_records(kB);
  ASSERT_TRUE(apart) << apart.error().message();
  EXPECT_EQ(*apart, 0u);
}

// A visit hands out what `read` does, from any position, in batches of any
// size, a record longer than a reader's buffer included; one stopped early
// resumes from the last position it saw.
TYPED_TEST_P(TransportContract, VisitsHandOutTheRecordsReadDoes) {
  Transport& t = this->t();
  EXPECT_EQ(visited(t, kA, std::nullopt, 10), std::vector<std::string>{});
  std::vector<Position> at;
  for (std::string_view r : {"{\"n\":1}", "two\r", "\v", "  four  "}) at.push_back(this->append(kA, r));
  at.push_back(this->append(kA, std::string(300 * 1024, 'l') + "ong"));
  for (int i = 0; i < 9; ++i) at.push_back(this->append(kA, fmt::format("{{\"i\":{}}}", i)));
  this->append(kB, "apart");

  const std::vector<std::string> all = read_with_positions(t, kA, std::nullopt);
  ASSERT_EQ(all.size(), at.size());
  EXPECT_EQ(all[1], fmt::format("{}:two\r", at[1].token()));
  for (std::uint64_t batch : {1ull, 3ull, 4096ull}) {
    SCOPED_TRACE(fmt::format("batch {}", batch));
    EXPECT_EQ(visited(t, kA, std::nullopt, batch), all);
    for (std::size_t i = 0; i < at.size(); ++i) {
      EXPECT_EQ(visited(t, kA, at[i], batch), read_with_positions(t, kA, at[i])) << i;
    }
    // Stopped after five records, and resumed from the last position seen.
    std::vector<std::string> first = visited(t, kA, std::nullopt, batch, 5);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first, std::vector<std::string>(all.begin(), all.begin() + 5));
    std::vector<std::string> rest = visited(t, kA, at[4], batch);
    first.insert(first.end(), rest.begin(), rest.end());
    EXPECT_EQ(first, all);
  }
  // A position past the end fails as a read does, and visits nothing.
  const Position beyond = Position::from_token(at.back().token() + 1);
  EXPECT_EQ(visited(t, kA, beyond, 10), read_with_positions(t, kA, beyond));
  EXPECT_EQ(visited(t, kA, beyond, 10).size(), 1u);
  auto past = t.visit_records(kA, beyond, 10, [](const RecordView&) { return true; });
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().template is<TransportError::PastEnd>()) << past.error().message();
}

TYPED_TEST_P(TransportContract, RecordsAreOneNonEmptyLine) {
  if constexpr (!TypeParam::kRefusesBadRecords) {
    GTEST_SKIP() << "this kind leaves a record's shape to its storage";
  }
  Transport& t = this->t();
  struct Case {
    std::string record;
    const char* why;
  };
  const Case cases[] = {
      {"", "is empty"},         {" \t ", "is empty"},     {"\n", "is empty"},  {"\n\n", "is empty"},
      {"\r\n\f", "is empty"},   {"x\ny", "holds a newline"}, {"x\n", "holds a newline"},
  };
  for (const auto& c : cases) {
    auto refused = t.append(kA, c.record);
    ASSERT_FALSE(refused) << "[" << c.record << "]";
    EXPECT_TRUE(refused.error().template is<TransportError::BadRecord>());
    EXPECT_EQ(refused.error().message(),
              std::string("a: a record is one non-empty line of bytes, and this one ") + c.why);
  }
  EXPECT_EQ(records(t, kA), std::vector<std::string>{});
}

TYPED_TEST_P(TransportContract, PositionsPastTheEndAreRefusedNamingTheEnd) {
  Transport& t = this->t();
  auto nothing_yet = t.read(kB, Position::from_token(1), 10);
  ASSERT_FALSE(nothing_yet);
  const auto* past = nothing_yet.error().template get_if<TransportError::PastEnd>();
  ASSERT_NE(past, nullptr) << nothing_yet.error().message();
  EXPECT_EQ(past->end, Position());

  this->append(kA, "one");
  Position end = this->append(kA, "two");
  auto beyond = Position::from_token(end.token() + 1);
  auto read = t.read(kA, beyond, 10);
  ASSERT_FALSE(read);
  past = read.error().template get_if<TransportError::PastEnd>();
  ASSERT_NE(past, nullptr) << read.error().message();
  EXPECT_EQ(past->end, end);
  EXPECT_EQ(read.error().message(), fmt::format("a: position {} is past the end of the queue, which ends at {}; the "
                                                "log was replaced or truncated",
                                                beyond.token(), end.token()));

  auto commit = t.commit(kA, ConsumerName::DEFAULT, beyond);
  ASSERT_FALSE(commit);
  EXPECT_TRUE(commit.error().template is<TransportError::PastEnd>()) << commit.error().message();
  EXPECT_EQ(cursor(t, kA, ConsumerName::DEFAULT), "none");  // nothing stored
}

TYPED_TEST_P(TransportContract, CursorsAreWhatEachConsumerCommitted) {
  Transport& t = this->t();
  auto b = ConsumerName::literal("b");
  EXPECT_EQ(cursor(t, kA, ConsumerName::DEFAULT), "none");
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, Position()));  // the start of a queue with no log yet
  EXPECT_EQ(cursor(t, kA, ConsumerName::DEFAULT), Position().debug());

  Position first = this->append(kA, "one");
  Position second = this->append(kA, "two");
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, second));
  ASSERT_TRUE(t.commit(kA, b, first));
  EXPECT_EQ(cursor(t, kA, ConsumerName::DEFAULT), second.debug());
  EXPECT_EQ(cursor(t, kA, b), first.debug());
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, first));  // backwards is allowed
  EXPECT_EQ(cursor(t, kA, ConsumerName::DEFAULT), first.debug());
  // Cursors belong to their queue.
  EXPECT_EQ(cursor(t, kB, ConsumerName::DEFAULT), "none");
  // Where the consumer stopped, the rest follows.
  EXPECT_EQ(records(t, kA, first), std::vector<std::string>{"two"});
}

TYPED_TEST_P(TransportContract, FingerprintsMoveWithTheLogAndCursorsOnly) {
  Transport& t = this->t();
  std::string start = fingerprint(t, kA);
  ASSERT_EQ(start.find('<'), std::string::npos) << start;  // a queue with no log has one too
  EXPECT_EQ(fingerprint(t, kA), start);

  ASSERT_TRUE(t.replace_document(kA, DocumentName::literal("queue.json"), "{}"));
  EXPECT_EQ(fingerprint(t, kA), start);

  // Another queue's changes leave it where it was.
  this->append(kB, "elsewhere");
  EXPECT_EQ(fingerprint(t, kA), start);

  Position at = this->append(kA, "x");
  std::string appended = fingerprint(t, kA);
  EXPECT_NE(appended, start);
  ASSERT_TRUE(t.commit(kA, ConsumerName::literal("c"), at));
  EXPECT_NE(fingerprint(t, kA), appended);
}

TYPED_TEST_P(TransportContract, WaitReturnsAtOnceOnAStaleFingerprintOrAZeroTimeout) {
  Transport& t = this->t();
  this->append(kA, "x");
  auto now = t.fingerprint(kA);
  ASSERT_TRUE(now) << now.error().message();

  // A fingerprint no kind makes: moved, at once, whatever the timeout.
  auto stale = t.wait_for_change(kA, Fingerprint({7, 7, 7, 7, 7, 7, 7}), std::chrono::hours(1));
  ASSERT_TRUE(stale) << stale.error().message();
  EXPECT_EQ(stale->kind, Change::Moved);
  EXPECT_EQ(stale->now, *now);

  auto zero = t.wait_for_change(kA, *now, milliseconds(0));
  ASSERT_TRUE(zero) << zero.error().message();
  EXPECT_EQ(zero->kind, Change::Unchanged);
  EXPECT_EQ(zero->now, *now);

  auto quiet = t.wait_for_change(kA, *now, milliseconds(50));
  ASSERT_TRUE(quiet) << quiet.error().message();
  EXPECT_EQ(quiet->kind, Change::Unchanged);
  EXPECT_EQ(quiet->now, *now);
}

TYPED_TEST_P(TransportContract, AWaiterSleepsThroughChangesOfOtherQueues) {
  Transport& t = this->t();
  auto since = t.fingerprint(kA);
  ASSERT_TRUE(since) << since.error().message();
  // An append to b lands while the wait on a is blocked, then the wait runs
  // out: it must end Unchanged. Should the machine be too slow for the
  // append to land within the wait, the wait is tried again, twice as long.
  bool landed_inside = false;
  for (milliseconds timeout{200}; !landed_inside && timeout <= milliseconds(12800); timeout *= 2) {
    std::atomic<pid_t> waiter_tid{0};
    std::atomic<bool> returned{false};
    std::optional<Result<Change>> change;
    std::thread waiter([&] {
      waiter_tid = ::gettid();
      change = t.wait_for_change(kA, *since, timeout);
      returned = true;
    });
    if (await_blocked(waiter_tid, [&] { return returned.load(); })) {
      EXPECT_TRUE(this->other().append(kB, "elsewhere"));
      landed_inside = !returned;
    }
    waiter.join();
    ASSERT_TRUE(change);
    ASSERT_TRUE(*change) << change->error().message();
    EXPECT_EQ((*change)->kind, Change::Unchanged);
    EXPECT_EQ((*change)->now, *since);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(landed_inside) << "no append to b landed while the wait on a lasted";
}

TYPED_TEST_P(TransportContract, AWaiterWakesOnTheQueuesNextChange) {
  Transport& t = this->t();
  auto since = t.fingerprint(kA);
  ASSERT_TRUE(since) << since.error().message();

  // The waiter says when it is about to wait; whether the append then lands
  // before or during its wait, it must come back Moved, well before its
  // hour is up, with the fingerprint the append left.
  std::mutex mutex;
  std::condition_variable started;
  bool about_to_wait = false;
  std::optional<Result<Change>> seen;
  std::thread waiter([&] {
    {
      std::lock_guard lock(mutex);
      about_to_wait = true;
    }
    started.notify_one();
    seen = t.wait_for_change(kA, *since, std::chrono::hours(1));
  });
  {
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return about_to_wait; });
  }
  this->append(kA, "here");
  waiter.join();
  ASSERT_TRUE(seen);
  ASSERT_TRUE(*seen) << seen->error().message();
  EXPECT_EQ((*seen)->kind, Change::Moved);
  EXPECT_NE((*seen)->now, *since);
  // An append is not one step for every kind (a log file is created, then
  // written), so the waiter may have woken on a first step. Its fingerprint
  // is then stale, and waiting on it returns at once with the append's.
  if ((*seen)->now.debug() != fingerprint(t, kA)) {
    auto again = t.wait_for_change(kA, (*seen)->now, std::chrono::hours(1));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->kind, Change::Moved);
    EXPECT_EQ(again->now.debug(), fingerprint(t, kA));
  }
}

TYPED_TEST_P(TransportContract, DocumentsAreReplacedWholeInOneNamespace) {
  Transport& t = this->t();
  auto name = DocumentName::literal("queue.json");
  auto none = t.document(kA, name);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(t.replace_document(kA, name, "{\"v\":1}\n"));
  ASSERT_TRUE(t.replace_document(kA, name, "{\n  \"v\": 2\n}\n"));
  // The queue goes with the document but is not part of its name.
  auto got = t.document(kB, name);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, "{\n  \"v\": 2\n}\n");
  auto other_name = t.document(kA, DocumentName::literal("other.json"));
  ASSERT_TRUE(other_name) << other_name.error().message();
  EXPECT_FALSE(*other_name);
}

TYPED_TEST_P(TransportContract, ASectionRunsItsBodyOnceAndNestsOverTheSameQueueAtOnce) {
  Transport& t = this->t();
  int runs = 0;
  auto result = t.exclusive(kFree, [&](Transport& view) -> Result<void> {
    ++runs;
    if (auto r = landed(view.append(kFree, "outer")); !r) return r;
    // Over the same queue: at once, inside this section.
    return view.exclusive(kFree, [&](Transport& inner) { return landed(inner.append(kFree, "inner")); });
  });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(records(t, kFree), (std::vector<std::string>{"outer", "inner"}));

  // A nested section over a second queue holds both until its body returns.
  result = t.exclusive(kFree, [&](Transport& view) {
    return view.exclusive(kB, [&](Transport& inner) -> Result<void> {
      if (auto r = landed(inner.append(kB, "b")); !r) return r;
      return landed(inner.append(kFree, "both"));
    });
  });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(records(t, kB), std::vector<std::string>{"b"});
  EXPECT_EQ(records(t, kFree).back(), "both");
}

TYPED_TEST_P(TransportContract, AFailingBodyEndsItsSectionWithItsErrorAndKeepsWhatItWrote) {
  Transport& t = this->t();
  auto result = t.exclusive(kFree, [&](Transport& view) -> Result<void> {
    EXPECT_TRUE(view.append(kFree, "kept"));
    return std::unexpected(TransportError::Failed{"test", "the body gave up"});
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "the test transport: the body gave up");
  // The section is over: another handle appends without waiting for it.
  ASSERT_TRUE(this->other().append(kFree, "after"));
  EXPECT_EQ(records(t, kFree), (std::vector<std::string>{"kept", "after"}));
}

TYPED_TEST_P(TransportContract, ASectionHoldsBackOtherWritersUntilItsBodyReturns) {
  Transport& t = this->t();
  std::atomic<pid_t> writer_tid{0};
  std::atomic<bool> outside_landed{false};
  std::thread writer;
  auto result = t.exclusive(kFree, [&](Transport& view) -> Result<void> {
    if (auto r = landed(view.append(kFree, "inside 0")); !r) return r;
    writer = std::thread([&] {
      writer_tid = ::gettid();
      EXPECT_TRUE(this->other().append(kFree, "outside"));
      outside_landed = true;
    });
    // The writer has come to wait for this section (and its plugin with it,
    // for a plugin kind); its record must stay out while the body goes on.
    EXPECT_TRUE(await_blocked(writer_tid, [&] { return outside_landed.load(); }))
        << "the writer did not wait for the section";
    for (int i = 1; i < 3; ++i) {
      if (auto r = landed(view.append(kFree, fmt::format("inside {}", i))); !r) return r;
    }
    // Reads never wait, and see what the section wrote so far; through a
    // handle of one request at a time, the read would queue behind the
    // append that waits for this section.
    EXPECT_EQ(records(view, kFree).size(), 3u);
    if constexpr (!TypeParam::kOneRequestAtATime) {
      EXPECT_EQ(records(this->other(), kFree).size(), 3u);
    }
    EXPECT_FALSE(outside_landed.load());
    return {};
  });
  if (writer.joinable()) writer.join();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(records(t, kFree), (std::vector<std::string>{"inside 0", "inside 1", "inside 2", "outside"}));
}

TYPED_TEST_P(TransportContract, SectionsOfTwoHandlesAreSerialised) {
  // Each thread reads the last number and appends the next inside a section:
  // without mutual exclusion, numbers would repeat.
  constexpr int kEach = 50;
  auto count_up = [](Transport& handle) {
    for (int i = 0; i < kEach; ++i) {
      auto done = handle.exclusive(kFree, [&](Transport& view) -> Result<void> {
        auto batch = view.read(kFree, std::nullopt, 1'000'000);
        if (!batch) return std::unexpected(batch.error());
        std::uint64_t last = batch->records.empty() ? 0 : std::stoull(batch->records.back().bytes);
        return landed(view.append(kFree, fmt::format("{}", last + 1)));
      });
      EXPECT_TRUE(done) << done.error().message();
    }
  };
  std::thread one([&] { count_up(this->t()); });
  std::thread two([&] { count_up(this->other()); });
  one.join();
  two.join();
  std::vector<std::string> expected;
  for (int i = 1; i <= 2 * kEach; ++i) expected.push_back(fmt::format("{}", i));
  EXPECT_EQ(records(this->t(), kFree), expected);
}

TYPED_TEST_P(TransportContract, AppendsOfManyThreadsNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n)
    threads.emplace_back([&, n] {
      Transport& handle = n % 2 == 0 ? this->t() : this->other();
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(handle.append(kFree, fmt::format("{}:{}:{}", n, i, std::string(static_cast<std::size_t>(i % 17), 'x'))));
    });
  for (auto& thread : threads) thread.join();
  auto batch = this->t().read(kFree, std::nullopt, 1'000'000);
  ASSERT_TRUE(batch) << batch.error().message();
  ASSERT_EQ(batch->records.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& record : batch->records) {
    int n = record.bytes[0] - '0';
    ASSERT_TRUE(n >= 0 && n < kThreads) << record.bytes;
    EXPECT_EQ(record.bytes, fmt::format("{}:{}:{}", n, next[n], std::string(static_cast<std::size_t>(next[n] % 17), 'x')));
    ++next[n];
  }
}

REGISTER_TYPED_TEST_SUITE_P(TransportContract,
                            AppendedRecordsReadBackInOrderWithTheirPositions,
                            CountsEveryRecordOfTheQueue,
                            VisitsHandOutTheRecordsReadDoes,
                            RecordsAreOneNonEmptyLine,
                            PositionsPastTheEndAreRefusedNamingTheEnd,
                            CursorsAreWhatEachConsumerCommitted,
                            FingerprintsMoveWithTheLogAndCursorsOnly,
                            WaitReturnsAtOnceOnAStaleFingerprintOrAZeroTimeout,
                            AWaiterSleepsThroughChangesOfOtherQueues,
                            AWaiterWakesOnTheQueuesNextChange,
                            DocumentsAreReplacedWholeInOneNamespace,
                            ASectionRunsItsBodyOnceAndNestsOverTheSameQueueAtOnce,
                            AFailingBodyEndsItsSectionWithItsErrorAndKeepsWhatItWrote,
                            ASectionHoldsBackOtherWritersUntilItsBodyReturns,
                            SectionsOfTwoHandlesAreSerialised,
                            AppendsOfManyThreadsNeverInterleave);

}  // namespace qm::transport::contract
