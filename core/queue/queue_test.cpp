#include "core/queue/queue.h"

#include <gtest/gtest.h>

#include "core/transport/memory.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {
namespace {

using transport::ConsumerName;
using transport::DocumentName;
using transport::Position;
using transport::QueueName;

json::Value js(std::string_view text) { return json::parse(text).value(); }

QueueParts plain_parts(std::string_view name) { return QueueParts{QueueName::literal(name)}; }

QueueParts state_parts(std::string_view name) {
  QueueParts parts{QueueName::literal(name)};
  parts.policy = config::PolicyConfig{};
  parts.policy->hold_pending = true;
  parts.policy->projection = DocumentName::literal(std::string(name) + ".state");
  return parts;
}

TEST(RawQueue, PushAndClaimOnAQueueWithState) {
  auto transport = std::make_shared<transport::MemoryTransport>();
  RawQueue queue(state_parts("q"), transport, nullptr);
  auto first = queue.push(js(R"({"a":1})"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->id, 0u);
  EXPECT_EQ(json::to_compact(first->record), R"({"id":0,"a":1})");
  auto second = queue.push(js(R"({"b":2,"id":"x"})"));
  ASSERT_TRUE(second);
  EXPECT_EQ(json::to_compact(second->record), R"({"b":2,"id":1})");

  auto claimed = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(*claimed);
  EXPECT_EQ((*claimed)->id, 0u);
  EXPECT_EQ((*claimed)->position.token(), 3u);
  auto log = transport->read(QueueName::literal("q"), std::nullopt, 10);
  ASSERT_EQ(log->records.size(), 3u);
  EXPECT_EQ(log->records[0].bytes, R"({"event":"queued","id":0,"a":1})");
  EXPECT_EQ(log->records[2].bytes, R"({"event":"claimed","id":0,"a":1})");
}

TEST(RawQueue, PlainClaimMovesTheCursor) {
  auto transport = std::make_shared<transport::MemoryTransport>();
  RawQueue queue(plain_parts("p"), transport, nullptr);
  ASSERT_TRUE(queue.push(js("[1]")));
  ASSERT_TRUE(queue.push(js(R"({"id":7})")));
  auto one = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(one && *one);
  EXPECT_FALSE((*one)->id);
  auto two = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(two && *two);
  EXPECT_EQ((*two)->id, 7u);
  auto none = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace qm::queue
