// `subscribe`: records handed over in order until one is admitted, the sink
// stops, or the time runs out on the seam's clock.
#include "core/queue/subscribe_operation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "core/queue/test_support.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::QueueName;

// Runs `subscribe` over an in-memory log and a fake clock, and compares the records the sink got
// and the way it ended as text. The table test stays on one thread, so each of its cases has to
// end by itself: by an admitted record, by the sink or by a time limit of 0. The two later tests
// follow the log on a second thread, wait on a promise until the first record has arrived, and
// only then append or move the clock.
const QueueName kQ = QueueName::literal("q");
constexpr std::string_view kDone = R"({"field":"done","present":true})";
constexpr std::string_view kNever = R"({"field":"never","present":true})";

std::string end_word(const QueueResult<SubscribeEnd>& ended) {
  if (!ended) return "failed: " + ended.error().message();
  switch (*ended) {
    case SubscribeEnd::Admitted: return "admitted";
    case SubscribeEnd::TimedOut: return "timed out";
    case SubscribeEnd::Stopped: return "stopped";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "?";
}

class Subscribe : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it.
  void append(std::string_view line) { ASSERT_TRUE(transport->append(kQ, std::string(line))); }

  // What the sink was handed ("position record" each), then how it ended.
  std::string run(std::string_view until, std::optional<std::uint64_t> timeout, std::size_t stop_after = ~0u) {
    std::string handed;
    std::size_t taken = 0;
    auto ended = subscribe(queue, env, pred(until), timeout, [&](transport::Position at, const json::Value& record) {
      handed += fmt::format("{} {}; ", at.token(), compact(record));
      // The record is already in `handed` when the sink decides, so the one it stops at still
      // shows. With `stop_after` 2 the first call gives 1 < 2 and goes on, the second 2 < 2 and
      // stops.
      return ++taken < stop_after;
    });
    return handed + end_word(ended);
  }

  FakeEnv env;
  // Declared after `env` and before `queue`, because members are initialised in order and each of
  // the three is built from the one before.
  std::shared_ptr<transport::MemoryTransport> transport = std::make_shared<transport::MemoryTransport>(env);
  RawQueue queue{make_declared("q", Policy{.state = false}), transport, nullptr};
};

TEST_F(Subscribe, HandsOverEachJsonRecordUntilOneIsAdmittedTheSinkStopsOrTheTimeIsUp) {
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    std::string_view until;
    std::optional<std::uint64_t> timeout;
    std::size_t stop_after;
    std::string expected;
  };
  // The line that is no JSON still takes position 2, which is why the expected positions run 1, 3,
  // 4.
  const std::vector<std::string_view> log = {R"({"n":1})", "not json", R"({"n":2,"done":true})", R"([3])"};
  const Case cases[] = {
      {"up to the admitted record, a line that is no JSON passed over", log, kDone, std::nullopt, ~0u,
       R"(1 {"n":1}; 3 {"n":2,"done":true}; admitted)"},
      {"a record already there is admitted however short the time", log, kDone, 0, ~0u,
       R"(1 {"n":1}; 3 {"n":2,"done":true}; admitted)"},
      {"the whole log, then the time is up", log, kNever, 0, ~0u,
       R"(1 {"n":1}; 3 {"n":2,"done":true}; 4 [3]; timed out)"},
      {"an empty log times out", {}, kNever, 0, ~0u, "timed out"},
      {"the sink stops before the admitted record", log, kDone, std::nullopt, 1, R"(1 {"n":1}; stopped)"},
      {"a sink that stops at the admitted record stops", log, kDone, std::nullopt, 2,
       R"(1 {"n":1}; 3 {"n":2,"done":true}; stopped)"},
  };
  for (const Case& c : cases) {
    // A new log for each case, so positions start at 1 again; the queue is rebuilt after it
    // because it was given the earlier transport.
    transport = std::make_shared<transport::MemoryTransport>(env);
    queue = RawQueue(make_declared("q", Policy{.state = false}), transport, nullptr);
    for (std::string_view line : c.lines) append(line);
    EXPECT_EQ(run(c.until, c.timeout, c.stop_after), c.expected) << c.what;
  }
}

TEST_F(Subscribe, ARecordAppendedWhileWaitingIsHandedOverAndCanEndIt) {
  append(R"({"n":1})");
  std::promise<void> first_seen;
  std::string handed;
  std::optional<QueueResult<SubscribeEnd>> ended;
  std::thread follower([&] {
    ended = subscribe(queue, env, pred(kDone), std::nullopt, [&](transport::Position, const json::Value& record) {
      handed += compact(record) + ";";
      // True only after the first record, when `handed` is 8 characters long; a second `set_value`
      // would throw.
      if (handed.size() == std::string_view(R"({"n":1};)").size()) first_seen.set_value();
      return true;
    });
  });
  first_seen.get_future().wait();
  append(R"({"n":2})");
  append(R"({"done":1})");
  // Without a time limit only the `done` record ends the follower, so this join also waits for its
  // admission. It orders the thread's writes to `handed` and `ended` before the reads below.
  follower.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(end_word(*ended), "admitted");
  EXPECT_EQ(handed, R"({"n":1};{"n":2};{"done":1};)");
}

TEST_F(Subscribe, TheTimeRunsOutOnTheSeamsMonotonicClock) {
  append(R"({"n":1})");
  std::promise<void> first_seen;
  std::optional<QueueResult<SubscribeEnd>> ended;
  std::thread follower([&] {
    ended = subscribe(queue, env, pred(kNever), 60, [&](transport::Position, const json::Value&) {
      // Set without a check, which holds only while the log has a single record.
      first_seen.set_value();
      return true;
    });
  });
  // The 60 seconds count from the call, so the clock may move only once the follower is known to
  // be inside it; moved earlier, the deadline would lie beyond the new time and the join would
  // hang.
  first_seen.get_future().wait();
  // The clock stands still until moved: only this move lets the time run out.
  env.advance(std::chrono::seconds(60));
  follower.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(end_word(*ended), "timed out");
}

}  // namespace
}  // namespace qm::queue
