// `pose_question` and `await_answer`: which question an ask holds, how its
// wait ends, and when it is left abandoned behind it.
#include "core/exchange/ask_operation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/bus/test_profile.h"
#include "core/exchange/replies.h"
#include "core/transport/local.h"
#include "core/transport/memory.h"
#include "platform/env/fake_env.h"
#include "platform/fs/directory.h"
#include "platform/fs/temp_dir.h"
#include "platform/json/writer.h"

namespace qm::exchange {
namespace {

using bus::testing::doc;
using transport::QueueName;

// The question queue of all the tests here; replies go to `answers`.
const QueueName kAsks = QueueName::literal("asks");

// `name` must be one that check_asker accepts, as the result is taken without a look at its error.
Asker asker(std::string_view name) { return *ask::check_asker(name, "--asker"); }

// These words open the expected strings of the case tables, so a changed word must be changed
// there too.
std::string kind_word(AwaitOutcome::Kind kind) {
  switch (kind) {
    case AwaitOutcome::Kind::Answer: return "answer";
    case AwaitOutcome::Kind::TimedOut: return "timed out";
    case AwaitOutcome::Kind::Abandoned: return "abandoned";
    case AwaitOutcome::Kind::Failed: return "failed";
  }
  // Reached just for a value outside the enumeration; the switch has no default, so a compiler can
  // warn when a new kind is left out.
  return "?";
}

// Gives a test a bus over a memory transport, with helpers for the steps that must succeed;
// refusals are tested by calling pose_question directly.
class AskOperation : public ::testing::Test {
 protected:
  // Run by the framework before a test, and again by the case table below for each case: the bus
  // is then replaced by one over a new transport, while `env` carries on from where it was.
  void SetUp() override {
    profiles = bus::testing::test_profiles();
    auto resolved = bus::resolve_profile_over(
        bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"), profiles,
        std::make_shared<transport::MemoryTransport>(env), schema::SchemaRegistry());
    ASSERT_TRUE(resolved) << resolved.error().message();
    bus.emplace(std::move(*resolved));
  }

  PosedQuestion pose(AskRequest request, AskSubject subject) {
    auto posed = pose_question(*bus, env, request, std::move(subject));
    EXPECT_TRUE(posed) << posed.error().message();
    return std::move(*posed);
  }

  // A void function, as ASSERT_TRUE needs; `pose` returns a value and so has to use EXPECT_TRUE.
  void reply_to(const Correlation& correlation) {
    auto appended = append_reply(*bus, env, QueueName::literal("answers"), correlation, doc(R"({"reply":"yes"})"));
    ASSERT_TRUE(appended) << appended.error().message();
  }

  std::vector<bus::SharedProfile> profiles;
  // Declared before `bus`, so it is destroyed after the bus, whose transport was built with it.
  FakeEnv env;
  std::optional<bus::Bus> bus;
};

TEST_F(AskOperation, AnAskHoldsTheQuestionItRaisedOrItsAskerTookBackAndLeavesItAbandonedWhenItGivesUp) {
  // The earlier question an ask listens for again: asked by A, its wait then
  // given up or not.
  enum class Earlier { None, Standing, LeftByA };
  struct Case {
    const char* what;
    Earlier earlier;
    std::optional<std::string> asker;
    bool replied;
    std::optional<std::uint64_t> timeout;
    std::string expected;  // the outcome, whether the ask held it, whether it is left abandoned
  };
  // The two cases without a timeout still end: one has its reply in the log before the wait
  // begins, the other meets a question already abandoned.
  const Case cases[] = {
      {"a new question answered", Earlier::None, "A", true, std::nullopt,
       R"(answer "yes"; held; abandoned no)"},
      {"a new question whose time runs out", Earlier::None, "A", false, 0, "timed out; held; abandoned yes"},
      {"a new question without an asker is held too", Earlier::None, {}, false, 0, "timed out; held; abandoned yes"},
      {"its asker takes an abandoned question back, then gives up again", Earlier::LeftByA, "A", false, 0,
       "timed out; held; abandoned yes"},
      {"its asker takes an abandoned question back and is answered", Earlier::LeftByA, "A", true, 0,
       R"(answer "yes"; held; abandoned no)"},
      {"another asker finds the question abandoned and leaves it so", Earlier::LeftByA, "B", false, std::nullopt,
       "abandoned; not held; abandoned yes"},
      {"a listener without an asker finds it abandoned", Earlier::LeftByA, {}, false, 0,
       "abandoned; not held; abandoned yes"},
      {"another asker gives up on a standing question without abandoning it", Earlier::Standing, "B", false, 0,
       "timed out; not held; abandoned no"},
      {"another asker is answered on a standing question", Earlier::Standing, "B", true, 0,
       R"(answer "yes"; not held; abandoned no)"},
  };
  for (const Case& c : cases) {
    // A new bus for each case, so that questions and replies of the case before cannot decide this
    // one.
    SetUp();
    std::optional<Asker> who;
    if (c.asker) who = asker(*c.asker);
    AskSubject subject = doc(R"({"q":1})");
    if (c.earlier != Earlier::None) {
      PosedQuestion earlier = pose(AskRequest{kAsks, asker("A")}, doc(R"({"q":0})"));
      if (c.earlier == Earlier::LeftByA) {
        // A raised this question and so holds it; with no reply and zero seconds the wait times
        // out at once and leaves it abandoned, which is the state the `LeftByA` cases start from.
        EXPECT_EQ(await_answer(*bus, env, earlier, 0).kind, AwaitOutcome::Kind::TimedOut) << c.what;
      }
      // Puts a correlation in place of the JSON value, which sends pose_question to listen_again
      // instead of run_ask.
      subject = earlier.question.correlation;
    }
    // An abandoned question is taken back here, not in the wait: that is why A, once answered,
    // ends with "abandoned no", while B, who cannot take it back, ends with "abandoned yes".
    PosedQuestion posed = pose(AskRequest{kAsks, who}, std::move(subject));
    // Appended before the wait, so even a timeout of zero finds it.
    if (c.replied) reply_to(posed.question.correlation);
    AwaitOutcome outcome = await_answer(*bus, env, posed, c.timeout);
    std::string got = kind_word(outcome.kind);
    // An outcome without a reply adds nothing, so the held part follows the kind directly, as in
    // "timed out; held".
    if (const json::Value* reply = outcome.answer.find("reply")) got += " " + json::to_compact(*reply);
    // Asked of the question queue after the wait, because await_answer drops the result of
    // leave_question and its outcome does not tell whether the question was left.
    auto abandoned = posed.question.questions.is_abandoned(posed.question.id);
    ASSERT_TRUE(abandoned) << c.what;
    got += fmt::format("; {}; abandoned {}", posed.holds ? "held" : "not held", *abandoned ? "yes" : "no");
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(AskOperation, ANewQuestionCarriesTheRequestAndAnUnknownCorrelationBindsToNothing) {
  // The last two values are `about` and `blocking`, which count for a new question alone.
  PosedQuestion posed = pose(AskRequest{kAsks, asker("A"), *ask::check_address("task 7"), true}, doc(R"({"q":1})"));
  auto asks = asks_by_correlation(posed.question.questions);
  ASSERT_TRUE(asks);
  ASSERT_EQ(asks->size(), 1u);
  // The whole record is compared, so the order of the fields matters: the id, the caller's own
  // `q`, then what the request adds. The correlation is drawn at random and is therefore taken
  // from the posed question.
  EXPECT_EQ(json::to_compact(asks->front().record),
            fmt::format(R"({{"id":0,"q":1,"blocking":true,"asker":"A","about":"task 7","correlation":"{}"}})",
                        posed.question.correlation.text()));

  // Well formed but carried by no question in the log, so the refusal comes from the search and
  // not from check_correlation.
  auto unknown = pose_question(*bus, env, AskRequest{kAsks, asker("A")}, *ask::check_correlation("c-1"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "asks: no question on asks carries the correlation c-1");

  // An array is a valid JSON value and fits `AskSubject`; it is refused when the question is
  // raised.
  auto not_an_object = pose_question(*bus, env, AskRequest{kAsks}, doc("[1]"));
  ASSERT_FALSE(not_an_object);
  EXPECT_EQ(not_an_object.error().message(), "asks: a record on this queue is a JSON object, and this is an array");
}

// The draws a fresh FakeEnv gives first, as correlations.
std::vector<Correlation> first_draws(std::size_t n) {
  // An env of its own, so that looking ahead uses up none of the draws of the env under test. The
  // prediction holds while fresh FakeEnvs repeat the same bytes.
  FakeEnv probe;
  std::vector<Correlation> draws;
  for (std::size_t i = 0; i < n; ++i) {
    // Sixteen bytes a draw, the same amount an ask takes; with another size the second prediction
    // would no longer match.
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_TRUE(probe.random_bytes(bytes));
    draws.push_back(ask::correlation_from_random(bytes));
  }
  return draws;
}

// Does without the fixture, because each case needs a fresh env whose first draws are known and a
// transport filled before the question is posed.
TEST(AskOperationLogs, ANewQuestionMeetsWhatItsLogsAlreadyHoldOnEveryTransport) {
  // The answers log is read while the question log is (where the transport
  // allows): what either already holds counts as it would read one after
  // the other. The second draw is used when an ask carries the first.
  const std::vector<Correlation> draws = first_draws(2);
  const std::string echo_first = fmt::format(R"({{"reply":"first","correlation":"{}"}})", draws[0].text());
  const std::string echo_second = fmt::format(R"({{"reply":"second","correlation":"{}"}})", draws[1].text());
  // A question as it lies in the log, with its event and id, since it is appended to the transport
  // directly and not through run_ask.
  const std::string ask_first = fmt::format(R"({{"event":"queued","id":0,"q":0,"correlation":"{}"}})", draws[0].text());
  struct Case {
    const char* what;
    std::vector<std::string> questions, answers;
    std::string expected;  // the outcome and the reply's text
  };
  // In the fourth case the matching reply comes before the one that echoes the rejected draw, so a
  // search going on from the rejected match would miss it.
  const Case cases[] = {
      {"a reply echoing the draw is there before the question", {}, {R"({"n":1})", echo_first}, "answer \"first\""},
      {"the first draw is taken: a reply echoing it is not the answer", {ask_first}, {echo_first},
       "timed out"},
      {"the first draw is taken: a reply echoing the second is", {ask_first}, {echo_first, echo_second},
       "answer \"second\""},
      {"the second draw's echo lies before the first's", {ask_first}, {echo_second, echo_first},
       "answer \"second\""},
      {"nothing echoes the draw", {}, {R"({"n":1})"}, "timed out"},
  };
  for (bool local : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} transport: {}", local ? "local" : "memory", c.what));
      // Made anew for each case, so the draws start again from the first and match `draws`.
      FakeEnv env;
      fs::TempDir dir;
      transport::SharedTransport transport;
      if (local) {
        transport = std::make_shared<transport::LocalTransport>(dir.path(), env);
      } else {
        transport = std::make_shared<transport::MemoryTransport>(env);
      }
      // Written straight to the transport before the bus is used, so both logs already hold these
      // lines when the question is posed.
      for (const std::string& line : c.questions) ASSERT_TRUE(transport->append(kAsks, line));
      for (const std::string& line : c.answers) ASSERT_TRUE(transport->append(QueueName::literal("answers"), line));
      // The configuration names the memory kind for both rounds, but the bus works over the
      // `transport` passed in, so the local round does use files.
      auto resolved = bus::resolve_profile_over(
          bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"),
          bus::testing::test_profiles(), transport, schema::SchemaRegistry());
      ASSERT_TRUE(resolved) << resolved.error().message();
      auto posed = pose_question(*resolved, env, AskRequest{kAsks, asker("A")}, doc(R"({"q":1})"));
      ASSERT_TRUE(posed) << posed.error().message();
      // The non-empty question lists here all hold `ask_first`, so the first draw is taken and the
      // ask must move on to the second.
      EXPECT_EQ(posed->question.correlation, draws[c.questions.empty() ? 0 : 1]);
      // Zero seconds, so only a reply that is already in the log can answer.
      AwaitOutcome outcome = await_answer(*resolved, env, *posed, 0);
      std::string got = kind_word(outcome.kind);
      if (const json::Value* reply = outcome.answer.find("reply")) got += " " + json::to_compact(*reply);
      EXPECT_EQ(got, c.expected);
    }
  }
}

// An unreadable log must end the wait as "failed", not as "timed out", even though the timeout of
// zero has run out as well.
TEST(AskOperationLogs, AnAnswersLogThatCannotBeReadFailsTheWait) {
  FakeEnv env;
  fs::TempDir dir;
  // Not a file: every read of it fails.
  ASSERT_TRUE(fs::create_private_directory(dir / "answers.jsonl", fs::Parents::Usual));
  auto resolved = bus::resolve_profile_over(
      bus::testing::config_of("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"),
      bus::testing::test_profiles(), std::make_shared<transport::LocalTransport>(dir.path(), env),
      schema::SchemaRegistry());
  ASSERT_TRUE(resolved) << resolved.error().message();
  // Raising the question still succeeds, as its own log is sound; the trouble with the answers
  // comes out in the wait.
  auto posed = pose_question(*resolved, env, AskRequest{kAsks, asker("A")}, doc(R"({"q":1})"));
  ASSERT_TRUE(posed) << posed.error().message();
  AwaitOutcome outcome = await_answer(*resolved, env, *posed, 0);
  EXPECT_EQ(kind_word(outcome.kind), "failed");
  // Just the start is compared, because the rest is the text of the underlying read error.
  EXPECT_TRUE(outcome.message.starts_with(
      fmt::format("the answer to {} on asks could not be read: ", posed->question.correlation.text())))
      << outcome.message;
}

}  // namespace
}  // namespace qm::exchange
