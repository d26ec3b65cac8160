/*
 * Runs the append hook on one record at a time and compares its outcome as text. The fixture holds
 * a fake clock and full grants, new for each test, which a test may change before it routes.
 * `route` turns each resulting pair, or the refusal, into a string, and `refusal` builds on it to
 * give the bare refusal text. Expected strings are compact JSON compared character by character,
 * so they fix member order and number form as well as content.
 */
#include "agent/channel/route.h"

#include <gtest/gtest.h>

#include "agent/channel/ops.h"
#include "platform/env/fake_env.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::agent {
namespace {

// 2026-01-02T03:04:05.678Z
constexpr std::int64_t kNowMillis = 1'767'323'045'678;


class Route : public ::testing::Test {
 protected:
  // The clock a little past a whole millisecond: stamps truncate.
  void SetUp() override {
    env.set_now(std::chrono::system_clock::time_point{std::chrono::milliseconds(kNowMillis) +
                                                      std::chrono::microseconds(999)});
  }

  // "queue record" per routed pair, or "refused: text".
  std::vector<std::string> route(std::string_view queue, std::string_view record) {
    // `value()` throws when the text does not parse, so a typo in a test's JSON ends that test and
    // cannot pass for a refusal.
    auto routed = route_channel_record(env, transport::QueueName::literal(queue), json::parse(record).value(), grants);
    if (!routed) return {"refused: " + routed.error()};
    std::vector<std::string> out;
    for (const bus::Routed& r : *routed) out.push_back(r.queue.text() + " " + json::to_compact(r.record));
    return out;
  }
  // Uses EXPECT, not ASSERT, because ASSERT returns without a value and so works only in void
  // functions; hence the empty checks, which keep `out[0]` from being read when there is no line.
  // The 9 cut off is the length of "refused: ".
  std::string refusal(std::string_view queue, std::string_view record) {
    std::vector<std::string> out = route(queue, record);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(!out.empty() && out[0].starts_with("refused: ")) << (out.empty() ? "" : out[0]);
    return out.empty() ? std::string() : out[0].substr(9);
  }
  // The planner narrowed to `ops`, with refusal reasons for some others.
  void narrow_planner(std::vector<std::string> ops, std::map<std::string, std::string, std::less<>> reasons = {}) {
    // Gives a reason for each op of the vocabulary left out of `ops`: with `note` granted and a
    // reason for `settle`, `settle` gets that reason and `drop` the default one. The vocabulary
    // itself stays whole, so a left-out op is refused as not granted, not as unknown.
    for (const std::string& op : grants.ops)
      if (std::find(ops.begin(), ops.end(), op) == ops.end())
        grants.refuse("planner", op, reasons.contains(op) ? reasons.find(op)->second : "the configuration does not grant it");
    // Comes after the loop, which still searches `ops`; the move leaves it unspecified.
    grants.authors["planner"] = std::move(ops);
  }

  FakeEnv env;
  bus::Grants grants = channel_grant_words();
  const std::string now = std::to_string(kNowMillis);
};

using Lines = std::vector<std::string>;

// The renamed member moves to the end: `about` stands before `message` in the input, `workstream`
// after it in the output.
TEST_F(Route, SurfacesAreStampedWithWorkstreamAndTime) {
  EXPECT_EQ(route("surfaces", R"({"kind":"k","about":"node-3","message":"m"})"),
            Lines{R"(surfaces {"kind":"k","message":"m","workstream":"node-3","queued_at":)" + now + "}"});
  // A null `about` still counts as present: it becomes a null `workstream`, not a missing one.
  EXPECT_EQ(route("surfaces", R"({"about":null,"kind":"k"})"),
            Lines{R"(surfaces {"kind":"k","workstream":null,"queued_at":)" + now + "}"});
  // A workstream already there stays; `about` still goes.
  EXPECT_EQ(route("surfaces", R"({"workstream":"w","about":"a"})"),
            Lines{R"(surfaces {"workstream":"w","queued_at":)" + now + "}"});
  // A `queued_at` already there stays, whatever its type.
  EXPECT_EQ(route("surfaces", R"({"queued_at":"yesterday","id":9})"), Lines{R"(surfaces {"queued_at":"yesterday","id":9})"});
  EXPECT_EQ(route("surfaces", "[1]"), Lines{"surfaces [1]"});
}

// Stamps are unsigned, so -5 ms converted directly would wrap to 18446744073709551611; the 0 has
// to hold for both `queued_at` and `at`.
TEST_F(Route, ClockBeforeNineteenSeventyStampsZero) {
  env.set_now(std::chrono::system_clock::time_point{} - std::chrono::milliseconds(5));
  EXPECT_EQ(route("surfaces", R"({})"), Lines{R"(surfaces {"queued_at":0})"});
  EXPECT_EQ(route("replies", R"({})"), Lines{R"(replies {"id":0,"reply":{},"at":0})"});
}

// In the mixed case the reply has its members in a fixed order, not the sender's, and loses
// `author`, which goes only to the command envelope.
TEST_F(Route, ReplyEnvelopesAreSplitIntoCommandsAndReplies) {
  const std::string settle = R"({"op":"settle","landing":"https://example.test/cr/7","node":"n"})";
  // Verdict only: one reply.
  EXPECT_EQ(route("replies", R"({"completion":true})"),
            Lines{R"(replies {"id":0,"reply":{"completion":true},"at":)" + now + "}"});
  // Pure edit: one command envelope, the command untouched, `landing` included.
  EXPECT_EQ(route("replies", R"({"version":3,"commands":[)" + settle + "]}"),
            Lines{R"(commands {"id":0,"author":"planner","commands":[)" + settle + "]}"});
  // Both: the commands first, then the reply still carrying them.
  EXPECT_EQ(route("replies", R"({"commands":[)" + settle + R"(],"author":"planner","version":3,"message":"m"})"),
            (Lines{R"(commands {"id":0,"author":"planner","commands":[)" + settle + "]}",
                   R"(replies {"id":0,"reply":{"version":3,"message":"m","commands":[)" + settle + R"(]},"at":)" + now +
                       "}"}));
  // Empty: one reply with an empty envelope; empty commands are a verdict-only envelope.
  EXPECT_EQ(route("replies", "{}"), Lines{R"(replies {"id":0,"reply":{},"at":)" + now + "}"});
  // An empty list needs no version 3 and vanishes from the reply, which keeps only `version`.
  EXPECT_EQ(route("replies", R"({"version":2,"commands":[]})"),
            Lines{R"(replies {"id":0,"reply":{"version":2},"at":)" + now + "}"});
  EXPECT_EQ(route("replies", R"({"version":2,"reason":"r"})"),
            Lines{R"(replies {"id":0,"reply":{"version":2,"reason":"r"},"at":)" + now + "}"});
}

// A record with `reply` is not wrapped or split again even though it holds commands: its `id`,
// `at` and `correlation` stay and nothing goes to `commands`. The envelope inside is still
// checked, and `reply` alone is enough to be taken for this shape, as the last case shows.
TEST_F(Route, RecordsAlreadyShapedAsQueuedRepliesStayWhole) {
  const std::string record = R"({"id":4,"reply":{"version":3,"commands":[{"op":"drop"}]},"at":1,"correlation":"c-1"})";
  EXPECT_EQ(route("replies", record), Lines{"replies " + record});
  EXPECT_EQ(refusal("replies", R"({"id":4,"reply":{"version":2,"commands":[{"op":"drop"}]},"at":1})"),
            "an edit envelope requires version 3");
  EXPECT_EQ(refusal("replies", R"({"reply":{"author":"critic"}})"),
            "the envelope's author `critic` is not declared; the declared authors are: planner");
}

TEST_F(Route, ReplyEnvelopeRefusals) {
  // Shape faults carry the prefix `the reply is malformed`; faults of author, version and op do
  // not. The version must be exactly 3 once there are commands, so a missing one, 2 and 4 fail
  // alike. A good `drop` does not save the envelope from the `Add` after it, and op words are
  // case-sensitive.
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "the reply is malformed: a reply envelope is a JSON object"},
      {R"({"author":null})", "the reply is malformed: invalid type: null, expected a string"},
      {R"({"verdict":1})",
       "the reply is malformed: unknown field `verdict`, expected one of `version`, `author`, `completion`, "
       "`message`, `reason`, `commands`"},
      {R"({"version":3,"commands":["drop"]})",
       "the reply is malformed: invalid type: string \"drop\", expected a map"},
      {R"({"version":-2})", "the reply is malformed: invalid value: integer `-2`, expected u32"},
      {R"({"author":"critic","completion":true})",
       "the envelope's author `critic` is not declared; the declared authors are: planner"},
      {R"({"commands":[{"op":"drop"}]})", "an edit envelope requires version 3"},
      {R"({"version":2,"commands":[{"op":"drop"}]})", "an edit envelope requires version 3"},
      {R"({"version":4,"commands":[{"op":"drop"}]})", "an edit envelope requires version 3"},
      {R"({"version":3,"commands":[{}]})", "a command names its `op`"},
      {R"({"version":3,"commands":[{"op":7}]})", "a command names its `op`"},
      {R"({"version":3,"commands":[{"op":"drop"},{"op":"Add"}]})",
       "'Add' is not an op of the planner channel; the ops are: add, drop, reparent, retry, cancel, requeue, "
       "complete, attest, finding, amend, note, settle"},
      {R"({"version":3,"commands":[{"op":""}]})",
       "'' is not an op of the planner channel; the ops are: add, drop, reparent, retry, cancel, requeue, complete, "
       "attest, finding, amend, note, settle"},
  };
  for (const auto& [record, text] : cases) EXPECT_EQ(refusal("replies", record), text) << record;
}

TEST_F(Route, NarrowedGrantsRefuseOpsAndCompletion) {
  narrow_planner({"note"}, {{"settle", "settling is the reviewer's call"}});
  // `note` is granted, yet the `settle` after it refuses the whole envelope; nothing is routed in
  // part.
  EXPECT_EQ(refusal("replies", R"({"version":3,"commands":[{"op":"note"},{"op":"settle"}]})"),
            "'settle' is not an op the planner may issue: settling is the reviewer's call. Surface it to the planner "
            "instead");
  EXPECT_EQ(refusal("commands", R"({"commands":[{"op":"drop"}]})"),
            "'drop' is not an op the planner may issue: the configuration does not grant it. Surface it to the "
            "planner instead");
  // The missing grant is the one for `complete`: narrow_planner records a refusal for it as for
  // the other ops.
  EXPECT_EQ(refusal("replies", R"({"completion":true})"),
            "declaring the run complete is not something the planner may do: the configuration does not grant it. "
            "Surface it to the planner instead");
  // Only a true `completion` declares the run complete, so false needs no grant.
  EXPECT_EQ(route("replies", R"({"completion":false})"),
            Lines{R"(replies {"id":0,"reply":{"completion":false},"at":)" + now + "}"});
  EXPECT_EQ(route("replies", R"({"version":3,"commands":[{"op":"note","text":"t"}]})"),
            Lines{R"(commands {"id":0,"author":"planner","commands":[{"op":"note","text":"t"}]})"});
}

// Here `complete` is gone from `ops` itself, where the test above only took it from the planner.
// Both lists are cut so that the planner's grants stay within the vocabulary.
TEST_F(Route, CompletionNeedsNoGrantWhenTheVocabularyLacksIt) {
  grants.ops = {"note"};
  grants.authors["planner"] = {"note"};
  EXPECT_EQ(route("replies", R"({"completion":true})"),
            Lines{R"(replies {"id":0,"reply":{"completion":true},"at":)" + now + "}"});
}

// Unlike the envelope split off from a reply, one appended directly gets no `id` or `author`
// filled in, and an empty `commands` is accepted.
TEST_F(Route, CommandEnvelopesAreCheckedAndPassUnchanged) {
  EXPECT_EQ(route("commands", R"({"commands":[{"op":"drop","node":"x"}]})"),
            Lines{R"(commands {"commands":[{"op":"drop","node":"x"}]})"});
  EXPECT_EQ(route("commands", R"({"author":"planner","commands":[]})"),
            Lines{R"(commands {"author":"planner","commands":[]})"});
  // A bare string as a command is refused here for its missing `op`, while in a reply envelope the
  // same input is a type error.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"author":5,"commands":[]})", "the envelope's author: invalid type: integer `5`, expected a string"},
      {R"({"author":"critic","commands":[]})",
       "the envelope's author `critic` is not declared; the declared authors are: planner"},
      {R"({"author":"planner"})", "a command envelope carries `commands`"},
      {R"({"commands":{}})", "a command envelope carries `commands`"},
      {R"([1])", "a command envelope carries `commands`"},
      {R"({"commands":["drop"]})", "a command names its `op`"},
      {R"({"commands":[{"op":"Add"}]})",
       "'Add' is not an op of the planner channel; the ops are: add, drop, reparent, retry, cancel, requeue, "
       "complete, attest, finding, amend, note, settle"},
  };
  for (const auto& [record, text] : cases) EXPECT_EQ(refusal("commands", record), text) << record;
}

TEST_F(Route, OtherQueuesPassUnchanged) {
  EXPECT_EQ(route("command-outcomes", R"({"id":7,"applied":true})"), Lines{R"(command-outcomes {"id":7,"applied":true})"});
  EXPECT_EQ(route("command-outcomes", R"("anything")"), Lines{R"(command-outcomes "anything")"});
  EXPECT_EQ(route("notes", R"({"about":"x"})"), Lines{R"(notes {"about":"x"})"});
}

}  // namespace
}  // namespace qm::agent
