/*
 * Exercises opening, sending, asking, replying and waiting against a bus on the in-memory
 * transport with a fake environment. The fixture resolves a new bus before each of its tests, so
 * the ids expected as 0 or 1 follow from what that test itself pushed. Questions go to `asks` and
 * their replies land in `answers`; the `RaisedQuestion` returned by the `ask` helper carries the
 * correlation and queue handles that later steps use. The closing table test needs no bus and
 * checks error texts alone.
 */
#include <gtest/gtest.h>

#include <array>

#include "core/bus/test_profile.h"
#include "core/exchange/asks.h"
#include "core/exchange/open.h"
#include "core/exchange/replies.h"
#include "core/exchange/send.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"

namespace qm::exchange {

using bus::BusError;

namespace {

using bus::testing::config_of;
using bus::testing::doc;
using transport::QueueName;

// `bus` is declared last, so it is destroyed before the environment, profiles and registry it was
// resolved with.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    profiles = bus::testing::test_profiles();
    auto resolved = bus::resolve_profile_over(config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"),
                                              profiles, std::make_shared<transport::MemoryTransport>(env), handed);
    ASSERT_TRUE(resolved) << resolved.error().message();
    bus.emplace(std::move(*resolved));
  }

  // Passes no `about`, so that key is missing from the records these tests read back. The question
  // is pushed on `asks` before this returns, and calling it twice leaves two pending asks.
  RaisedQuestion ask(std::string_view question, std::optional<Asker> asker = std::nullopt, bool blocking = false) {
    auto raised = run_ask(*bus, env, QueueName::literal("asks"), doc(question), asker, std::nullopt, blocking);
    EXPECT_TRUE(raised) << (raised ? "" : raised.error().message());
    return std::move(*raised);
  }

  std::vector<bus::SharedProfile> profiles;
  schema::SchemaRegistry handed;
  FakeEnv env;
  std::optional<bus::Bus> bus;
};

TEST_F(Exchange, OpeningAnUndeclaredQueueListsTheDeclaredOnesInNameOrder) {
  auto opened = open_queue(*bus, QueueName::literal("nope"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "`nope` is not a queue this configuration declares; it declares: answers, asks, notes");
  EXPECT_NE(opened.error().get_if<BusError::Undeclared>(), nullptr);
}

TEST_F(Exchange, SendChecksTheRecordShapeThenAppendsWhatTheProfileRoutes) {
  // `answers` is a numbered queue, so a bare string is turned away for its shape; a record there
  // must be an object.
  auto string_on_numbered = send_record(*bus, env, QueueName::literal("answers"), json::Value("hi"));
  ASSERT_FALSE(string_on_numbered);
  EXPECT_EQ(string_on_numbered.error().message(),
            "answers: a record on this queue is a JSON object, and this is a string");

  auto plain = send_record(*bus, env, QueueName::literal("notes"), doc(R"({"op":"note"})"));
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->front().queue.text(), "notes");
  // `notes` does not number its records, so a stored record comes back without an id.
  EXPECT_FALSE(plain->front().stored.id);

  auto refused = send_record(*bus, env, QueueName::literal("notes"), doc(R"({"op":"note","author":"ghost"})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "notes: the author `ghost` is not declared");
  EXPECT_NE(refused.error().get_if<BusError::RouteRefused>(), nullptr);

  auto numbered = send_record(*bus, env, QueueName::literal("answers"), doc(R"({"reply":1})"));
  ASSERT_TRUE(numbered) << numbered.error().message();
  // Id 0 shows that the string refused at the start of the test used up no number on this queue.
  EXPECT_EQ(numbered->front().stored.id, std::optional<std::uint64_t>(0));
}

TEST_F(Exchange, AskWritesItsKeysInOrderAndMintsAnUnusedCorrelation) {
  // The question brings its own `correlation`, which the mint must overwrite: keeping "mine" would
  // fail the length check of 34 below.
  RaisedQuestion first = ask(R"({"correlation":"mine","q":1})", *ask::check_asker("planner", "--asker"));
  RaisedQuestion second = ask(R"({"q":2})");
  EXPECT_NE(first.correlation, second.correlation);
  EXPECT_EQ(first.correlation.text().size(), 34u);

  auto asks = asks_by_correlation(first.questions);
  ASSERT_TRUE(asks);
  ASSERT_EQ(asks->size(), 2u);
  std::vector<std::string> keys;
  // `id` leads although the question had none, and `event` is absent because `asks_by_correlation`
  // strips it.
  for (const auto& member : asks->front().record.as_object()) keys.push_back(member.key);
  // The existing `correlation` keeps its place; the rest follow in order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "correlation", "q", "blocking", "asker"}));
}

TEST_F(Exchange, AMintedCorrelationAnAskAlreadyCarriesIsDrawnAgain) {
  // The environment's random bytes come from a fixed seed: the same draws again.
  FakeEnv probe;
  std::array<std::uint8_t, 16> bytes{};
  ASSERT_TRUE(probe.random_bytes(bytes));
  const Correlation first = ask::correlation_from_random(bytes);
  // Drawing from `probe` leaves the fixture's `env` untouched, so `run_ask` will meet these same
  // two values in this order: the first collides, the second must be kept.
  ASSERT_TRUE(probe.random_bytes(bytes));
  const Correlation second = ask::correlation_from_random(bytes);

  // An ask carries the first draw, spelled with an escape for its first byte.
  auto questions = open_queue(*bus, QueueName::literal("asks"));
  ASSERT_TRUE(questions);
  const std::string line = R"({"event":"queued","id":0,"correlation":"\u0063)" + first.text().substr(1) + "\"}";
  // Appending through the transport stores the line exactly as written, escape included, where a
  // push would build the line itself.
  ASSERT_TRUE(questions->transport().append(QueueName::literal("asks"), line));

  RaisedQuestion raised = ask(R"({"q":1})");
  EXPECT_EQ(raised.correlation, second);
  // The handwritten line already holds id 0, so the next question is numbered 1.
  EXPECT_EQ(raised.id, 1u);
}

TEST_F(Exchange, AReplyBindsToTheOnePendingAskAndTheAskSeesIt) {
  RaisedQuestion raised = ask(R"({"q":1})");
  // With the deadline set to the present moment, a pass that finds neither a reply nor an
  // abandoned mark ends at the deadline check without sleeping.
  auto timed_out = await_reply(*bus, env, raised, env.monotonic_now());
  EXPECT_EQ(timed_out.kind, AwaitOutcome::Kind::TimedOut);

  // No correlation is given, which is accepted here because exactly one ask is pending; the reply
  // takes that ask's correlation.
  auto bound = bind_reply(*bus, env, QueueName::literal("asks"), std::nullopt, doc(R"({"reply":"yes"})"));
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_TRUE(bound->answered);
  ASSERT_TRUE(bound->correlation);
  EXPECT_EQ(*bound->correlation, raised.correlation);
  ASSERT_EQ(bound->sent.size(), 1u);
  EXPECT_EQ(bound->sent[0].queue.text(), "answers");

  // A reply already there is returned even with the deadline passed.
  auto answered = await_reply(*bus, env, raised, env.monotonic_now());
  ASSERT_EQ(answered.kind, AwaitOutcome::Kind::Answer);
  EXPECT_EQ(answered.answer.find("reply")->as_string(), "yes");

  // The first reply settled the only ask, so a second one without a correlation has nothing left
  // to bind to.
  auto nothing = bind_reply(*bus, env, QueueName::literal("asks"), std::nullopt, doc(R"({"reply":"again"})"));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "asks: the reply echoes no correlation, and no ask is pending to bind it to");
}

TEST_F(Exchange, NinePendingAsksAreListedAsEightAndOneMore) {
  std::vector<std::string> correlations;
  // The correlations are kept in the order asked, which is also the order the refusal must list
  // them in.
  for (int i = 0; i < 9; ++i) correlations.push_back(ask(R"({"q":1})").correlation.text());
  auto refused = bind_reply(*bus, env, QueueName::literal("asks"), std::nullopt, doc(R"({"reply":1})"));
  ASSERT_FALSE(refused);
  std::string listed;
  // Eight are spelled out and the rest counted: 9 pending less 8 listed gives the "1 more"
  // expected below.
  for (int i = 0; i < 8; ++i) listed += (i ? ", " : "") + correlations[i];
  EXPECT_EQ(refused.error().message(),
            "asks: the reply echoes no correlation, and 9 asks are pending, so it binds to none of them; echo one — "
            "pending there: " + listed + " and 1 more");

  // `c-x` passes the correlation rule but belongs to no ask, so the refusal comes from the lookup
  // and not from the format. Only the start of the message is compared, since the pending list
  // follows it.
  auto unknown = bind_reply(*bus, env, QueueName::literal("asks"), *ask::check_correlation("c-x"), doc(R"({"r":1})"));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with(
      "asks: no pending ask carries the correlation c-x, so the reply echoing it answers nothing; pending there: "));
}

TEST_F(Exchange, AbandonedQuestionIsTakenBackOnlyByItsOwnAsker) {
  const Asker planner = *ask::check_asker("planner", "--asker");
  RaisedQuestion raised = ask(R"({"q":1})", planner);
  ASSERT_TRUE(raised.questions.set_abandoned(raised.id, true));
  // With no deadline, the abandoned mark is the only thing here that can end the wait; if it went
  // unnoticed the test would hang.
  EXPECT_EQ(await_reply(*bus, env, raised, std::nullopt).kind, AwaitOutcome::Kind::Abandoned);

  // A different asker may listen, so the call succeeds, but it must neither hold the question nor
  // clear its mark.
  auto stranger =
      listen_again(*bus, env, QueueName::literal("asks"), raised.correlation, *ask::check_asker("other", "x"));
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(stranger->abandon_on_leave);
  // The mark is read back from the queue, because `abandon_on_leave` alone would not show whether
  // the log changed.
  auto still = raised.questions.is_abandoned(raised.id);
  ASSERT_TRUE(still);
  EXPECT_TRUE(*still);

  // The name matches the recorded asker, so the mark is cleared and this listener must set it
  // again when it leaves.
  auto owner = listen_again(*bus, env, QueueName::literal("asks"), raised.correlation, planner);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner->abandon_on_leave);
  auto cleared = raised.questions.is_abandoned(raised.id);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);

  auto unknown = listen_again(*bus, env, QueueName::literal("asks"), *ask::check_correlation("c-1"), planner);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "asks: no question on asks carries the correlation c-1");
}

TEST_F(Exchange, ReplyAtAPositionAnswersTheClaimedRecordOnce) {
  // A blocking question holds the pending slot once claimed.
  ask(R"({"q":1})", std::nullopt, true);
  auto opened = open_queue(*bus, QueueName::literal("asks"));
  ASSERT_TRUE(opened);
  auto claimed = opened->claim(transport::ConsumerName::DEFAULT);
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(*claimed);
  // The claim's position, not a correlation, is what names the question to `reply_at_position`; it
  // is used twice below, before and after the question is answered.
  const transport::Position at = (*claimed)->position;

  auto bound = reply_at_position(*bus, env, QueueName::literal("asks"), at, doc(R"({"reply":1})"));
  ASSERT_TRUE(bound) << bound.error().message();
  EXPECT_TRUE(bound->answered);

  // The claim was answered already: the reply is appended and reported as beaten.
  auto late = reply_at_position(*bus, env, QueueName::literal("asks"), at, doc(R"({"reply":2})"));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().message().find("was answered by another reply first") != std::string::npos)
      << late.error().message();

  // Nothing was claimed at this position and no ask is pending any more, so the message differs
  // from that of a claim another reply has already answered.
  auto never = reply_at_position(*bus, env, QueueName::literal("asks"), transport::Position::from_token(3),
                                 doc(R"({"reply":3})"));
  ASSERT_FALSE(never);
  EXPECT_EQ(never.error().message(), "asks: nothing is pending, so there is nothing to answer");
}

}  // namespace
}  // namespace qm::exchange

namespace qm::exchange {
namespace {

TEST(BusErrorText, Messages) {
  struct Case {
    BusError error;
    std::string message;
  };
  const QueueName jobs = QueueName::literal("jobs");
  // Each row pairs an error with its full text. The last wraps a `QueueError`, whose message must
  // come through `BusError` with no added prefix.
  const Case cases[] = {
      {BusError::Undeclared{jobs, "commands, replies"},
       "`jobs` is not a queue this configuration declares; it declares: commands, replies"},
      {BusError::RouteRefused{jobs, "the author may not reply"}, "jobs: the author may not reply"},
      {BusError::NotAsked{jobs, "it declares no queue its answers are appended to (`answers`)"},
       "jobs is not a queue a question is asked on: it declares no queue its answers are appended to (`answers`)"},
      {BusError::Unbound{"q", "no pending ask"}, "q: no pending ask"},
      {BusError(queue::QueueError(queue::QueueError::Plain{jobs, queue::kQuestions})),
       "jobs is a plain queue, so it has no questions to ask or answer; only a queue whose policy holds pending "
       "records, claims blocking records first, supersedes or keeps a projection does"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace qm::exchange
