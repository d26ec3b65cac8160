// The planner channel as a bus with only a transport sees it: the profile's
// queues, grants and schemas resolved over an in-memory transport, and
// records routed by its hook, then pushed onto the queues it names the way
// `send` lands them.
#include "agent/profile/planner_channel.h"

#include <gtest/gtest.h>

#include "core/bus/bus.h"
#include "core/config/config.h"
#include "platform/env/fake_env.h"
#include "core/predicate/predicate.h"
#include "core/queue/queue.h"
#include "core/transport/memory.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::agent {
namespace {

using transport::QueueName;

constexpr std::int64_t kNowMillis = 1'767'323'045'678;


// Gives each test its own bus over an in-memory transport. `send` takes a record through the
// profile's hook to the queues, and `claim_all` drains one queue, so tests compare records in with
// records out. Calling `open` again replaces the bus and its transport, which leaves the queues
// empty.
class ChannelBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is fixed so that the `queued_at` and `at` stamps can be compared as exact text
    // through `now_`.
    env_.set_now(std::chrono::system_clock::time_point{std::chrono::milliseconds(kNowMillis)});
    open("");
  }

  // The argument is appended as it stands at the top level of the YAML, so it must begin with a
  // key of its own. Empty, it leaves the profile's full grants in force.
  void open(std::string_view authors_yaml) {
    auto config = config::Config::parse(std::string("version: 1\ntransport: {kind: memory}\nprofile: planner-channel\n") +
                                        std::string(authors_yaml));
    ASSERT_TRUE(config.has_value()) << config.error().message();
    auto resolved = bus::resolve_profile_over(*config, profiles_, std::make_shared<transport::MemoryTransport>(env_),
                                              schema::SchemaRegistry{});
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
    bus_.emplace(std::move(*resolved));
  }

  // Each call makes a new handle, but records and ids live in the bus's transport, so they carry
  // over between calls. `name` must be a declared queue, as the lookup result is dereferenced
  // directly.
  queue::RawQueue queue(std::string_view name) {
    return queue::RawQueue(*bus_->find(QueueName::literal(name)), bus_->transport, bus_->registry);
  }

  // What `send` prints: one landing per routed record, "queue id", or the
  // refusal "queue: text".
  std::vector<std::string> send(std::string_view name, std::string_view record) {
    // The hook receives the bus's resolved grants, which is how an `authors` section reaches it.
    auto routed = bus_->profile->route(env_, QueueName::literal(name), json::parse(record).value(), bus_->grants);
    if (!routed) return {std::string(name) + ": " + routed.error()};
    std::vector<std::string> landings;
    // One record may be routed to several queues, and they are pushed in the hook's order. A
    // refused push returns its message alone, without the landings gathered so far.
    for (bus::Routed& r : *routed) {
      auto pushed = queue(r.queue.text()).push(std::move(r.record));
      if (!pushed) return {pushed.error().message()};
      landings.push_back(r.queue.text() + " " + (pushed->id ? std::to_string(*pushed->id) : "-"));
    }
    return landings;
  }

  std::vector<std::string> claim_all(std::string_view name) {
    queue::RawQueue q = queue(name);
    std::vector<std::string> claimed;
    // Each claim takes one record, and the loop ends when none is offered. A claim that fails is
    // recorded as a test failure and ends it too.
    for (;;) {
      auto next = q.claim(transport::ConsumerName::DEFAULT);
      EXPECT_TRUE(next.has_value()) << next.error().message();
      if (!next || !*next) return claimed;
      claimed.push_back(json::to_compact((*next)->record));
    }
  }

  std::vector<bus::SharedProfile> profiles_ = {planner_channel()};
  // Declared before `bus_`, so it is destroyed after the bus whose transport was made from it.
  FakeEnv env_;
  std::optional<bus::Bus> bus_;
  const std::string now_ = std::to_string(kNowMillis);
};

using Lines = std::vector<std::string>;

TEST_F(ChannelBus, DeclaresTheFourQueuesWithTheirPartsAndGrants) {
  const std::vector<queue::DeclaredQueue> declared = planner_channel()->queues();
  std::vector<std::string> names;
  for (const queue::DeclaredQueue& q : declared) {
    names.push_back(q.name.text());
    // The declarations name no consumers, which leaves the default one.
    EXPECT_EQ(q.consumers, std::vector<transport::ConsumerName>{transport::ConsumerName::DEFAULT});
  }
  EXPECT_EQ(names, (Lines{"surfaces", "replies", "commands", "command-outcomes"}));
  EXPECT_EQ(declared[0].schema->to_string(), "agent.planner-surface@1");
  EXPECT_EQ(declared[1].schema->to_string(), "agent.queued-reply@1");
  EXPECT_EQ(declared[2].schema->to_string(), "agent.queued-commands@1");
  EXPECT_EQ(declared[3].schema->to_string(), "agent.command-outcome@1");
  EXPECT_TRUE(declared[0].policy.has_state());
  EXPECT_EQ(declared[0].answers->text(), "replies");
  EXPECT_EQ(declared[0].policy.projection->text(), "queue.json");
  EXPECT_FALSE(declared[1].policy.has_state() || declared[2].policy.has_state() ||
               declared[3].policy.has_state());
  // The flag is off for `surfaces`, yet its records do land with ids, as the next test shows; only
  // `replies` and `commands` ask for numbers this way.
  EXPECT_EQ((std::vector<bool>{declared[0].numbered, declared[1].numbered, declared[2].numbered, declared[3].numbered}),
            (std::vector<bool>{false, true, true, false}));

  EXPECT_EQ(planner_channel()->name(), "planner-channel");
  // Without an `authors` section the bus grants exactly what the profile does.
  EXPECT_EQ(bus_->grants, planner_channel()->grants());
  EXPECT_EQ(bus_->registry->size(), planner_channel()->schemas().size());
}

TEST_F(ChannelBus, SurfacesAreStampedNumberedAndSuperseded) {
  // Ids go on counting past a replaced record: the second check-in becomes 1, not 0 again.
  EXPECT_EQ(send("surfaces", R"({"kind":"k","message":"one","source":"check-in","blocking":false,"about":"n1"})"),
            Lines{"surfaces 0"});
  EXPECT_EQ(send("surfaces", R"({"kind":"k","message":"two","source":"check-in","blocking":false})"),
            Lines{"surfaces 1"});
  EXPECT_EQ(send("surfaces", R"({"kind":"k","message":"a","source":"gate","blocking":false})"), Lines{"surfaces 2"});
  EXPECT_EQ(send("surfaces", R"({"kind":"k","message":"b","source":"gate","blocking":false})"), Lines{"surfaces 3"});
  // The newer check-in replaced the older; two other surfaces of one source both wait.
  const Lines claimed = claim_all("surfaces");
  // Four were sent and id 0 gave way to id 1, so three remain, claimed in the order they were
  // sent.
  ASSERT_EQ(claimed.size(), 3u);
  EXPECT_EQ(claimed[0], R"({"id":1,"kind":"k","message":"two","source":"check-in","blocking":false,"queued_at":)" +
                            now_ + "}");
  EXPECT_NE(claimed[1].find(R"("message":"a")"), std::string::npos);
  EXPECT_NE(claimed[2].find(R"("message":"b")"), std::string::npos);
  // A surface the schema refuses is refused by the queue after the hook stamped it.
  const Lines refused = send("surfaces", R"({"kind":"k","message":"m","source":"s"})");
  // Unlike the accepted surfaces, this one has no `blocking`. The refusal comes from the push, so
  // it is recognised by the schema id it mentions.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("agent.planner-surface@1"), std::string::npos) << refused[0];
}

TEST_F(ChannelBus, ReplyEnvelopesLandCommandsFirstThenTheReply) {
  // One envelope with both halves lands twice, and each queue counts its own ids from 0.
  EXPECT_EQ(send("replies", R"({"version":3,"message":"m","commands":[{"op":"settle","landing":"abc123"}]})"),
            (Lines{"commands 0", "replies 0"}));
  // With no verdict there is nothing to put on `replies`, so only the commands land.
  EXPECT_EQ(send("replies", R"({"version":3,"commands":[{"op":"drop","node":"x"}]})"), Lines{"commands 1"});
  EXPECT_EQ(send("replies", R"({"completion":true,"reason":"done"})"), Lines{"replies 1"});
  // The hook adds the author and drops the envelope's `version`.
  EXPECT_EQ(claim_all("commands"),
            (Lines{R"({"id":0,"author":"planner","commands":[{"op":"settle","landing":"abc123"}]})",
                   R"({"id":1,"author":"planner","commands":[{"op":"drop","node":"x"}]})"}));
  // The reply is kept whole under `reply`, its commands included, although these also landed on
  // `commands`.
  EXPECT_EQ(claim_all("replies"),
            (Lines{R"({"id":0,"reply":{"version":3,"message":"m","commands":[{"op":"settle","landing":"abc123"}]},"at":)" +
                       now_ + "}",
                   R"({"id":1,"reply":{"completion":true,"reason":"done"},"at":)" + now_ + "}"}));
}

TEST_F(ChannelBus, RepliesSkipAPureEditEnvelope) {
  // Already in queued-reply shape: checked, then kept whole on `replies`.
  EXPECT_EQ(send("replies", R"({"id":0,"reply":{"version":3,"commands":[{"op":"drop"}]},"at":1})"), Lines{"replies 0"});
  // Both records are sent with id 0, but the queue is numbered and the second lands as 1. Its `at`
  // stays the 2 it was sent with.
  EXPECT_EQ(send("replies", R"({"id":0,"reply":{"version":3,"message":"m","commands":[{"op":"drop"}]},"at":2})"),
            Lines{"replies 1"});
  EXPECT_EQ(claim_all("commands"), Lines{});
  // Record 0 has commands and no verdict, so the claim passes over it and takes record 1.
  EXPECT_EQ(claim_all("replies"),
            Lines{R"({"id":1,"reply":{"version":3,"message":"m","commands":[{"op":"drop"}]},"at":2})"});
}

TEST_F(ChannelBus, RefusalsNameTheQueueAndAppendNothing) {
  // Replaces the bus from `SetUp` with one whose planner may only issue `note`, and gives `settle`
  // a refusal text of its own.
  open("authors:\n  planner:\n    capabilities: [note]\n    refusals:\n      settle: the reviewer settles\n");
  // `note` is granted, but one refused op refuses the whole envelope, so `note` does not land
  // either.
  EXPECT_EQ(send("replies", R"({"version":3,"commands":[{"op":"note"},{"op":"settle"}]})"),
            Lines{"replies: 'settle' is not an op the planner may issue: the reviewer settles. Surface it to the "
                  "planner instead"});
  // A record sent straight to `commands` is held to the same grants. `drop` has no configured
  // refusal, so the general wording is used.
  EXPECT_EQ(send("commands", R"({"commands":[{"op":"drop"}]})"),
            Lines{"commands: 'drop' is not an op the planner may issue: the configuration does not grant it. "
                  "Surface it to the planner instead"});
  // Declaring completion needs a grant just as an op does.
  EXPECT_EQ(send("replies", R"({"completion":true})"),
            Lines{"replies: declaring the run complete is not something the planner may do: the configuration does "
                  "not grant it. Surface it to the planner instead"});
  EXPECT_EQ(claim_all("replies"), Lines{});
  EXPECT_EQ(claim_all("commands"), Lines{});
  // Only a true `completion` needs that grant. Landing as 0 also shows that the refusals above
  // used up no number.
  EXPECT_EQ(send("replies", R"({"completion":false})"), Lines{"replies 0"});
}

TEST_F(ChannelBus, CommandOutcomesKeepTheirWritersId) {
  // The first record on this queue lands as 7 rather than 0, because the queue assigns no number.
  EXPECT_EQ(send("command-outcomes", R"({"id":7,"applied":false,"reason":"refused"})"), Lines{"command-outcomes 7"});
  EXPECT_EQ(claim_all("command-outcomes"), Lines{R"({"id":7,"applied":false,"reason":"refused"})"});
}

}  // namespace
}  // namespace qm::agent
