#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/transport/expect_ok.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"

namespace qm::transport {
namespace {

using std::chrono::milliseconds;
using testing::ok;

const QueueName kA = QueueName::literal("a");
const QueueName kB = QueueName::literal("b");

std::vector<std::string> contents(const ReadBatch& batch) {
  std::vector<std::string> out;
  for (const auto& r : batch.records) out.push_back(r.bytes);
  return out;
}

Result<void> landed(Result<Position> appended) {
  if (!appended) return std::unexpected(appended.error());
  return {};
}

TEST(Memory, AppendAndReadByRecordCount) {
  MemoryTransport t{Env::system()};
  auto empty = t.read(kA, std::nullopt, 10);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->records.empty());
  auto past = t.read(kA, Position::from_token(1), 10);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(),
            "a: position 1 is past the end of the queue, which ends at 0; the log was replaced or truncated");

  for (std::uint64_t i = 1; i <= 3; ++i) {
    auto p = t.append(kA, i == 3 ? "third\r" : "r");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->token(), i);
  }
  auto batch = t.read(kA, Position::from_token(1), 5);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->records.size(), 2u);
  EXPECT_EQ(batch->records[0].position.token(), 2u);
  EXPECT_EQ(batch->records[1].bytes, "third\r");
  EXPECT_EQ(batch->records[1].position.token(), 3u);
  EXPECT_FALSE(batch->torn);
  EXPECT_TRUE(ok(t.read(kA, std::nullopt, 0)).records.empty());
  EXPECT_TRUE(ok(t.read(kA, Position::from_token(3), 5)).records.empty());
}

// Counted through reads of a batch at a time: exact at a batch's size and
// either side of it.
TEST(Memory, CountsRecordsAcrossBatchesOfReading) {
  MemoryTransport t{Env::system()};
  for (std::uint64_t i = 1; i <= 8193; ++i) {
    ASSERT_TRUE(t.append(kA, "r"));
    if (i == 4095 || i == 4096 || i == 4097 || i == 8192 || i == 8193) {
      EXPECT_EQ(ok(t.count_records(kA)), i);
    }
  }
}

TEST(Memory, RecordRule) {
  MemoryTransport t{Env::system()};
  struct Case {
    std::string record;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"   ", "a: a record is one non-empty line of bytes, and this one is empty"},
      {"\n", "a: a record is one non-empty line of bytes, and this one is empty"},
      {"\n\n", "a: a record is one non-empty line of bytes, and this one is empty"},
      {"x\ny", "a: a record is one non-empty line of bytes, and this one holds a newline"},
      {"\v", nullptr},
  };
  for (const auto& c : cases) {
    auto r = t.append(kA, c.record);
    if (c.message == nullptr) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  EXPECT_EQ(ok(t.read(kA, std::nullopt, 10)).records.size(), 1u);
}

TEST(Memory, CursorsAndFingerprints) {
  MemoryTransport t{Env::system()};
  EXPECT_EQ(ok(t.fingerprint(kA)), Fingerprint({0}));
  EXPECT_FALSE(ok(t.cursor(kA, ConsumerName::DEFAULT)));
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, Position::from_token(0)));
  EXPECT_EQ(ok(t.fingerprint(kA)), Fingerprint({1}));
  EXPECT_EQ(ok(t.cursor(kA, ConsumerName::DEFAULT)), Position::from_token(0));
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, Position::from_token(0)));
  EXPECT_EQ(ok(t.fingerprint(kA)), Fingerprint({2}));

  ASSERT_TRUE(t.append(kA, "x"));
  ASSERT_TRUE(t.append(kA, "y"));
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, Position::from_token(2)));
  ASSERT_TRUE(t.commit(kA, ConsumerName::DEFAULT, Position::from_token(1)));  // backwards is allowed
  EXPECT_EQ(ok(t.cursor(kA, ConsumerName::DEFAULT)), Position::from_token(1));
  auto other = ConsumerName::literal("other");
  EXPECT_FALSE(ok(t.cursor(kA, other)));
  auto past = t.commit(kA, other, Position::from_token(3));
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().is<TransportError::PastEnd>());
  EXPECT_FALSE(ok(t.cursor(kA, other)));
  EXPECT_EQ(ok(t.fingerprint(kA)), Fingerprint({6}));

  // Documents: one namespace, and no fingerprint moves.
  auto name = DocumentName::literal("queue.json");
  ASSERT_TRUE(t.replace_document(kA, name, "{}"));
  EXPECT_EQ(ok(t.fingerprint(kA)), Fingerprint({6}));
  auto doc = t.document(kB, name);
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ(**doc, "{}");
  EXPECT_FALSE(ok(t.document(kA, DocumentName::literal("other"))));
}

TEST(Memory, WaitForChange) {
  MemoryTransport t{Env::system()};
  auto now = ok(t.fingerprint(kA));
  EXPECT_EQ(ok(t.wait_for_change(kA, Fingerprint({0, 0}), milliseconds(10'000))).kind, Change::Moved);
  EXPECT_EQ(ok(t.wait_for_change(kA, now, milliseconds(0))).kind, Change::Unchanged);

  // A waiter on a sleeps through changes of b: appends to b go on for as
  // long as its wait lasts, and it still times out unchanged.
  std::atomic<bool> waiting{true};
  std::thread elsewhere([&] {
    do {
      EXPECT_TRUE(t.append(kB, "elsewhere"));
      std::this_thread::sleep_for(milliseconds(5));
    } while (waiting);
  });
  auto quiet = ok(t.wait_for_change(kA, now, milliseconds(100)));
  waiting = false;
  elsewhere.join();
  EXPECT_EQ(quiet.kind, Change::Unchanged);
  EXPECT_EQ(quiet.now, now);

  // It comes back Moved on a's next append, whether that lands before or
  // during its wait, with the count of a's changes.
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
    seen = t.wait_for_change(kA, now, std::chrono::hours(1));
  });
  {
    std::unique_lock lock(mutex);
    started.wait(lock, [&] { return about_to_wait; });
  }
  ASSERT_TRUE(t.append(kA, "here"));
  waiter.join();
  ASSERT_TRUE(seen);
  EXPECT_EQ(ok(*seen).kind, Change::Moved);
  EXPECT_EQ(ok(*seen).now, Fingerprint({1}));
}

// The deadline of a wait is read on the seam's clock: moving that clock past
// it ends the wait at the next wake-up, an hour early in real time. With the
// clock standing still, a quiet wait ends when the condition variable has
// slept the time left.
TEST(Memory, WaitsEndOnTheSeamsClock) {
  FakeEnv env;
  MemoryTransport t{env};
  auto now = ok(t.fingerprint(kA));
  std::atomic<bool> waiting{true};
  std::thread mover([&] {
    while (waiting) {
      env.advance(std::chrono::hours(2));
      EXPECT_TRUE(t.append(kB, "wakes every waiter"));
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  auto ended = ok(t.wait_for_change(kA, now, std::chrono::hours(1)));
  waiting = false;
  mover.join();
  EXPECT_EQ(ended.kind, Change::Unchanged);
  EXPECT_EQ(ended.now, now);

  auto quiet = ok(t.wait_for_change(kA, now, milliseconds(30)));
  EXPECT_EQ(quiet.kind, Change::Unchanged);
  EXPECT_EQ(quiet.now, now);
}

TEST(Memory, SectionsLetTheirViewWriteAndHoldOtherWritersBack) {
  MemoryTransport t{Env::system()};
  std::atomic<bool> outside_done{false};
  std::optional<Result<Position>> outside;
  std::thread writer;
  auto result = t.exclusive(kA, [&](Transport& view) -> Result<void> {
    writer = std::thread([&] {
      outside = t.append(kA, "outside");
      outside_done = true;
    });
    auto inside = view.append(kA, "inside");  // at once, through the view
    if (!inside) return std::unexpected(inside.error());
    EXPECT_TRUE(view.commit(kA, ConsumerName::DEFAULT, *inside));
    EXPECT_TRUE(view.replace_document(kA, DocumentName::literal("d"), "x"));
    // Nested over the same queue: runs at once inside this section.
    EXPECT_TRUE(view.exclusive(kA, [&](Transport& inner) { return landed(inner.append(kA, "nested")); }));
    // Reads never wait and see what the section appended so far.
    EXPECT_EQ(ok(t.read(kA, std::nullopt, 10)).records.size(), 2u);
    EXPECT_FALSE(outside_done.load());
    return {};
  });
  ASSERT_TRUE(result);
  writer.join();
  ASSERT_TRUE(outside && *outside);
  EXPECT_EQ((*outside)->token(), 3u);  // landed after the section's records
  EXPECT_EQ(contents(ok(t.read(kA, Position::from_token(2), 10))), std::vector<std::string>{"outside"});
}

TEST(Memory, NestedSectionOverAnotherQueueFreesOnlyThatQueue) {
  MemoryTransport t{Env::system()};
  std::thread writer;
  std::atomic<bool> wrote_b{false};
  auto result = t.exclusive(kA, [&](Transport& outer) -> Result<void> {
    auto inner = outer.exclusive(kB, [&](Transport& view) -> Result<void> {
      EXPECT_TRUE(view.append(kA, "a1"));
      return landed(view.append(kB, "b1"));
    });
    if (!inner) return inner;
    // b is free again: a writer from another thread gets through while a is held.
    writer = std::thread([&] {
      EXPECT_TRUE(t.append(kB, "b2"));
      wrote_b = true;
    });
    writer.join();
    EXPECT_TRUE(wrote_b.load());
    return {};
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(ok(t.read(kB, std::nullopt, 10)).records.size(), 2u);
}

TEST(Memory, AFailingBodyKeepsWhatItWroteAndFreesTheQueue) {
  MemoryTransport t{Env::system()};
  auto result = t.exclusive(kA, [&](Transport& view) -> Result<void> {
    EXPECT_TRUE(view.append(kA, "kept"));
    return std::unexpected(TransportError::Failed{"memory", "no"});
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "the memory transport: no");
  ASSERT_TRUE(t.append(kA, "after"));  // would wait forever if a were still held
  EXPECT_EQ(contents(ok(t.read(kA, std::nullopt, 10))), (std::vector<std::string>{"kept", "after"}));
}

TEST(Memory, OpenRefusesKeysItDoesNotTakeAndSharesNothing) {
  TransportConfig config{TransportKind::literal("memory"), std::nullopt, {}};
  FakeEnv env;
  auto one = MemoryTransport::open(config, env);
  auto two = MemoryTransport::open(config, env);
  ASSERT_TRUE(one && two);
  ASSERT_TRUE((*one)->append(kA, "x"));
  EXPECT_TRUE(ok((*two)->read(kA, std::nullopt, 10)).records.empty());

  config.dir = "/tmp/x";
  auto with_dir = MemoryTransport::open(config, env);
  ASSERT_FALSE(with_dir);
  EXPECT_TRUE(with_dir.error().is<TransportError::Open>());
  EXPECT_EQ(with_dir.error().message(), "transport.dir is not a key the memory transport takes");

  config.extra.push_back("size", 5);
  auto with_extra = MemoryTransport::open(config, env);
  ASSERT_FALSE(with_extra);
  EXPECT_EQ(with_extra.error().message(), "transport.size is not a key the memory transport takes");
}

}  // namespace
}  // namespace qm::transport
