// `reply_target` and `send_reply`: where a reply may go before it is read,
// and what it is bound to.
#include "core/exchange/reply_operation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/bus/test_profile.h"
#include "core/exchange/asks.h"
#include "core/exchange/open.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"
#include "platform/json/writer.h"

namespace qm::exchange {
namespace {

using bus::testing::doc;
using transport::Position;
using transport::QueueName;

const QueueName kAsks = QueueName::literal("asks");

std::string refusal_text(const ReplyRefusal& refusal) {
  return std::visit([](const auto& error) { return error.message(); }, refusal);
}

// A bus over in-memory storage whose question queue holds one ask at position 1 and its claim at
// position 2. The two positions differ, so a test can tell which of them a reply was bound to.
class ReplyOperation : public ::testing::Test {
 protected:
  // Also called by hand to start over: each call builds a new transport, so positions count from 1
  // again, while `env` carries on.
  void SetUp() override {
    profiles = bus::testing::test_profiles();
    auto resolved = bus::resolve_profile_over(
        bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"), profiles,
        std::make_shared<transport::MemoryTransport>(env), schema::SchemaRegistry());
    ASSERT_TRUE(resolved) << resolved.error().message();
    bus.emplace(std::move(*resolved));
    // One blocking question, claimed: it holds the pending slot.
    auto raised = run_ask(*bus, env, kAsks, doc(R"({"q":1})"), std::nullopt, std::nullopt, true);
    ASSERT_TRUE(raised) << raised.error().message();
    // The correlation is produced by the ask, not fixed in the test, so it is kept for building
    // the expected texts.
    asked = raised->correlation;
    auto opened = open_queue(*bus, kAsks);
    ASSERT_TRUE(opened);
    auto claimed = opened->claim(transport::ConsumerName::DEFAULT);
    // Both levels are checked: the claim may fail, or succeed with nothing to hand out.
    ASSERT_TRUE(claimed && *claimed);
    claim = (*claimed)->position;
  }

  std::vector<bus::SharedProfile> profiles;
  FakeEnv env;
  // Declared after `env`, so it is destroyed before the environment its transport was built with.
  std::optional<bus::Bus> bus;
  std::optional<Correlation> asked;
  Position claim;
};

TEST_F(ReplyOperation, AReplyIsRefusedBeforeItIsReadWhenItHasNowhereToGo) {
  struct Case {
    const char* what;
    std::string_view queue;
    std::optional<Position> claim;
    std::string expected;
  };
  // Position 1 in the third row is the ask's own log line, which is not accepted in place of its
  // claim at 2. The last row is accepted, so it expects the queue's name instead of a message.
  const Case cases[] = {
      {"a queue the bus does not declare", "nope", std::nullopt,
       "`nope` is not a queue this configuration declares; it declares: answers, asks, notes"},
      {"a queue without answers", "notes", std::nullopt,
       "notes declares no queue its replies are appended to (`answers`), so none of its records is answered with "
       "`reply`"},
      {"a claim position nothing is pending at", "asks", Position::from_token(1),
       "asks: the pending record was claimed at position 2, not 1"},
      {"by correlation or as the one pending ask", "asks", std::nullopt, "asks"},
  };
  for (const Case& c : cases) {
    auto target = reply_target(*bus, QueueName::literal(c.queue), c.claim);
    EXPECT_EQ(target ? target->queue.text() : refusal_text(target.error()), c.expected) << c.what;
  }
  // The accepted claim uses the position recorded in SetUp, and must come back unchanged in the
  // target.
  auto at_claim = reply_target(*bus, kAsks, claim);
  ASSERT_TRUE(at_claim) << refusal_text(at_claim.error());
  EXPECT_EQ(at_claim->claim, claim);
  auto no_answers = reply_target(*bus, QueueName::literal("notes"), std::nullopt);
  ASSERT_FALSE(no_answers);
  // The table compares texts only; this pins the alternative callers can branch on.
  EXPECT_TRUE(std::holds_alternative<NoAnswersQueue>(no_answers.error()));
}

TEST_F(ReplyOperation, AReplyBindsAtItsClaimElseByCorrelationElseToTheOnePendingAsk) {
  enum class By { Claim, Correlation, OnePending, ClaimBesideAnUnknownCorrelation, UnknownCorrelation };
  struct Case {
    const char* what;
    By by;
    std::string expected;  // with {c} for the question's correlation
  };
  // Each text reads as id, position, echoed correlation and queues reached. A reply bound by claim
  // reports the claim's position, 2; one bound by correlation or as the only pending ask reports
  // the ask's line, 1. Being claimed does not take the ask off the pending list, as only a reply
  // echoing its correlation does.
  const Case cases[] = {
      {"at the claim position", By::Claim, "answered 0 at 2; echoes {c}; sent answers"},
      {"by its correlation", By::Correlation, "answered 0 at 1; echoes {c}; sent answers"},
      {"as the one pending ask", By::OnePending, "answered 0 at 1; echoes {c}; sent answers"},
      {"the claim wins over a correlation", By::ClaimBesideAnUnknownCorrelation,
       "answered 0 at 2; echoes {c}; sent answers"},
      {"a correlation no ask carries", By::UnknownCorrelation,
       "asks: no pending ask carries the correlation c-x, so the reply echoing it answers nothing; pending there: {c}"},
  };
  for (const Case& c : cases) {
    // A reply that lands answers the one ask, so each row needs a fresh, unanswered one.
    SetUp();
    const bool at_claim = c.by == By::Claim || c.by == By::ClaimBesideAnUnknownCorrelation;
    // Left empty for Claim and OnePending, so the correlation echoed in those rows can only come
    // from the bound ask.
    std::optional<Correlation> correlation;
    if (c.by == By::Correlation) correlation = asked;
    if (c.by == By::UnknownCorrelation || c.by == By::ClaimBesideAnUnknownCorrelation) {
      correlation = *ask::check_correlation("c-x");
    }
    auto target = reply_target(*bus, kAsks, at_claim ? std::optional<Position>(claim) : std::nullopt);
    ASSERT_TRUE(target) << c.what;
    auto bound = send_reply(*bus, env, *target, correlation, doc(R"({"reply":"yes"})"));
    std::string got;
    if (!bound) {
      got = bound.error().message();
    } else {
      // A missing id prints as 99 and a missing correlation as a dash, so either one fails the
      // comparison instead of passing unnoticed.
      got = fmt::format("{} {} at {}; echoes {}; sent", bound->answered ? "answered" : "not answered",
                        bound->question.id.value_or(99), bound->question.position.token(),
                        bound->correlation ? bound->correlation->text() : "-");
      // Listing every landing makes an extra record, or one on another queue, show up as a
      // difference.
      for (const Landing& landing : bound->sent) got += " " + landing.queue.text();
    }
    std::string expected = c.expected;
    // Every row must contain the placeholder: without it `find` gives npos and `replace` throws.
    // Only the first occurrence is filled in.
    expected.replace(expected.find("{c}"), 3, asked->text());
    EXPECT_EQ(got, expected) << c.what;
  }
}

}  // namespace
}  // namespace qm::exchange
