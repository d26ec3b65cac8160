// `queue_statuses`: the queue asked about, or every declared one in name order.
#include "core/exchange/status_operation.h"

#include <gtest/gtest.h>

#include "core/bus/test_profile.h"
#include "core/exchange/send.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"

namespace qm::exchange {
namespace {

using transport::QueueName;

TEST(QueueStatuses, TheNamedQueueOrEveryDeclaredOneInNameOrder) {
  FakeEnv env;
  std::vector<bus::SharedProfile> profiles = bus::testing::test_profiles();
  auto bus = bus::resolve_profile_over(
      bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"), profiles,
      std::make_shared<transport::MemoryTransport>(env), schema::SchemaRegistry());
  ASSERT_TRUE(bus) << bus.error().message();
  // One record on `notes` makes its counts differ from those of the other two queues, so a report
  // attached to the wrong name would show up.
  ASSERT_TRUE(send_record(*bus, env, QueueName::literal("notes"), bus::testing::doc(R"({"op":"note"})")));

  struct Case {
    const char* what;
    std::optional<QueueName> queue;
    std::string expected;  // the reports' first lines, or the refusal
  };
  const Case cases[] = {
      {"one queue asked about", QueueName::literal("notes"),
       "notes records=1 waiting=1 pending=- abandoned=0 unread=1|"},
      {"every queue, in name order", std::nullopt,
       "answers records=0 waiting=0 pending=- abandoned=0 unread=0|"
       "asks records=0 waiting=0 pending=- abandoned=0 unread=0|"
       "notes records=1 waiting=1 pending=- abandoned=0 unread=1|"},
      {"a queue the bus does not declare", QueueName::literal("nope"),
       "`nope` is not a queue this configuration declares; it declares: answers, asks, notes"},
  };
  // Each outcome is folded into one string, so a refusal and a report compare the same way. A
  // report adds its first line and a `|`, which makes the number of queues and their order part of
  // the comparison.
  for (const Case& c : cases) {
    auto report = queue_statuses(*bus, c.queue);
    std::string got;
    if (!report) got = report.error().message();
    // On a refusal `value_or` yields an empty list, so `got` stays the bare message.
    for (const queue::QueueStatus& status : report.value_or(std::vector<queue::QueueStatus>{})) {
      const std::string text = status.to_text();
      // Without a line feed `find` gives npos, and `substr` then takes the whole text.
      got += text.substr(0, text.find('\n')) + "|";
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace qm::exchange
