// The fold of a queue's log into its state, case by case.
#include <gtest/gtest.h>

#include "core/queue/records.h"
#include "core/queue/state.h"
#include "core/queue/test_support.h"
#include "core/transport/memory.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

// The same name as `make_declared("q", ...)` below gives, so that the load reads the log these
// lines were appended to.
const transport::QueueName kQ = transport::QueueName::literal("q");

// One log and the state it must fold into. The lines are in log order, and order matters: a claim
// finds only a record queued before it, and a superseding record removes only those already
// waiting.
struct FoldCase {
  std::string name;
  Policy policy;
  // Appended as they are, past the checks of a push, so a case can hold lines that are no records
  // or no JSON at all.
  std::vector<std::string> lines;
  std::string want;  // summary() of the folded state
};

// 2^64 - 1, the largest unsigned 64-bit number. As an id it would leave no room for a next one,
// since adding 1 wraps to 0. Kept as text because the cases splice it into JSON lines and into the
// wanted summary.
const std::string kMax = "18446744073709551615";

// `next_id` is one past the largest id seen and never goes back: ids 5 then 2 give 6. The id
// 18446744073709551614 is the last that fits and leaves `next_id` at `kMax`. Invisible lines do
// not move it, so after the ignored ids 0, 1 and 2 it is the plain record 3 that makes it 4.
std::vector<FoldCase> fold_cases() {
  // Neither holds nor supersedes: a claimed record simply leaves waiting, blocking or not.
  Policy plain_state{.projection = "q.state"};
  // Only a claimed record with `blocking` true can take the pending slot. If the slot is taken, a
  // newcomer that is not abandoned displaces its holder, while an abandoned newcomer is dropped.
  Policy hold{.hold_pending = true};
  // A path: `b` inside `a`. A missing `a`, an `a` of 5 and an empty `a` all count as lacking the
  // key and match each other. In that case's log, id 1 removes 0, id 2 removes 1 and id 4 removes
  // 2, while id 3, with a value of 1, stays.
  Policy two_keys{.supersede_key = "a.b"};
  Policy one_key{.supersede_key = "k"};
  // The predicate is asked of the arriving record, not of those it would remove. Ids 0 and 1 lack
  // `go`, so both wait although their `k` is the same; id 2 has it and removes both, which never
  // met the predicate themselves.
  Policy gated{.supersede_key = "k", .supersede_when = R"({"field":"go","equals":true})"};
  // A record without an event word has two readings. With an id at or past `next_id` it is queued;
  // below that, it only sets or clears `abandoned` on the records of its id, and its other content
  // is not queued. So `{"id":0}` after a queued id 0 adds nothing to waiting but takes the flag
  // away. Setting the flag moves the key to the end of the record, which is why the wanted text
  // has `x` before `abandoned` even where the queued line had them the other way round.
  return {
      {"an empty log", plain_state, {}, "waiting=[] pending=null next_id=0"},
      {"a queued id 5 then 2: both wait, next_id stays 6",
       plain_state,
       {R"({"event":"queued","id":5})", R"({"event":"queued","id":2})"},
       R"(waiting=[{"id":5},{"id":2}] pending=null next_id=6)"},
      {"a plain record queues when its id is new",
       plain_state,
       {R"({"id":0,"x":1})"},
       R"(waiting=[{"id":0,"x":1}] pending=null next_id=1)"},
      {"the largest id never enters, queued or plain",
       plain_state,
       {R"({"event":"queued","id":)" + kMax + "}", R"({"id":)" + kMax + "}"},
       "waiting=[] pending=null next_id=0"},
      {"ids just below the largest are queued and exhaust next_id",
       plain_state,
       {R"({"event":"queued","id":18446744073709551614})"},
       R"(waiting=[{"id":18446744073709551614}] pending=null next_id=)" + kMax},
      {"a plain record below next_id with abandoned true flags every record of its id",
       plain_state,
       {R"({"event":"queued","id":0,"abandoned":false,"x":1})", R"({"event":"queued","id":0,"y":2})",
        R"({"id":0,"abandoned":true})"},
       R"(waiting=[{"id":0,"x":1,"abandoned":true},{"id":0,"y":2,"abandoned":true}] pending=null next_id=1)"},
      {"the same without abandoned takes them back",
       plain_state,
       {R"({"event":"queued","id":0,"abandoned":true,"x":1})", R"({"id":0})"},
       R"(waiting=[{"id":0,"x":1}] pending=null next_id=1)"},
      {"unknown event words, capitals and numbers make a line invisible; null makes it plain",
       plain_state,
       {R"({"event":"QUEUED","id":0})", R"({"event":"pushed","id":1})", R"({"event":3,"id":2})",
        R"({"event":null,"id":3})"},
       R"(waiting=[{"id":3}] pending=null next_id=4)"},
      {"ids with a fraction or exponent, negative, textual or missing make a line invisible",
       plain_state,
       {R"({"event":"queued","id":3.0})", R"({"event":"queued","id":3e0})", R"({"event":"queued","id":-1})",
        R"({"event":"queued","id":"3"})", R"({"event":"queued"})", "[1]", "not json", R"({"id":1e400})"},
       "waiting=[] pending=null next_id=0"},
      {"supersede on two keys: a record without the inner key removes those that lack it too",
       two_keys,
       {R"({"event":"queued","id":0,"a":{"c":1}})", R"({"event":"queued","id":1})",
        R"({"event":"queued","id":2,"a":5})", R"({"event":"queued","id":3,"a":{"b":1}})",
        R"({"event":"queued","id":4,"a":{}})"},
       R"(waiting=[{"id":3,"a":{"b":1}},{"id":4,"a":{}}] pending=null next_id=5)"},
      {"supersede compares 1 with 1 only, not with 1.0 or \"1\"",
       one_key,
       {R"({"event":"queued","id":0,"k":1})", R"({"event":"queued","id":1,"k":1.0})",
        R"({"event":"queued","id":2,"k":"1"})", R"({"event":"queued","id":3,"k":1})"},
       R"(waiting=[{"id":1,"k":1.0},{"id":2,"k":"1"},{"id":3,"k":1}] pending=null next_id=4)"},
      {"supersede compares objects whatever their key order",
       one_key,
       {R"({"event":"queued","id":0,"k":{"a":1,"b":2}})", R"({"event":"queued","id":1,"k":{"b":2,"a":1}})"},
       R"(waiting=[{"id":1,"k":{"b":2,"a":1}}] pending=null next_id=2)"},
      {"a when that does not admit the record removes nothing, and the record is queued",
       gated,
       {R"({"event":"queued","id":0,"k":1})", R"({"event":"queued","id":1,"k":1})",
        R"({"event":"queued","id":2,"k":1,"go":true})"},
       R"(waiting=[{"id":2,"k":1,"go":true}] pending=null next_id=3)"},
      {"the pending record is never superseded",
       Policy{.hold_pending = true, .supersede_key = "k"},
       {R"({"event":"queued","id":0,"k":1,"blocking":true})", R"({"event":"claimed","id":0})",
        R"({"event":"queued","id":1,"k":1})"},
       R"(waiting=[{"id":1,"k":1}] pending={"id":0,"k":1,"blocking":true} next_id=2)"},
      {"without hold_pending a claimed blocking record is dropped",
       plain_state,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"claimed","id":0})"},
       "waiting=[] pending=null next_id=1"},
      {"hold_pending: claiming a non-blocking record leaves pending as it was",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"queued","id":1})",
        R"({"event":"claimed","id":0})", R"({"event":"claimed","id":1})"},
       R"(waiting=[] pending={"id":0,"blocking":true} next_id=2)"},
      {"hold_pending: a blocking claim displaces the pending record, which vanishes when not abandoned",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"queued","id":1,"blocking":true})",
        R"({"event":"claimed","id":0})", R"({"event":"claimed","id":1})"},
       R"(waiting=[] pending={"id":1,"blocking":true} next_id=2)"},
      {"hold_pending: a displaced abandoned pending record goes to the end of waiting",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"queued","id":1,"blocking":true})",
        R"({"event":"queued","id":2})", R"({"event":"claimed","id":0})", R"({"event":"abandoned","id":0})",
        R"({"event":"claimed","id":1})"},
       R"(waiting=[{"id":2},{"id":0,"blocking":true,"abandoned":true}] pending={"id":1,"blocking":true} next_id=3)"},
      {"hold_pending: a blocking abandoned claim while something is pending is dropped",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"queued","id":1,"blocking":true,"abandoned":true})",
        R"({"event":"claimed","id":0})", R"({"event":"claimed","id":1})"},
       R"(waiting=[] pending={"id":0,"blocking":true} next_id=2)"},
      {"hold_pending: a blocking abandoned claim with nothing pending becomes pending",
       hold,
       {R"({"event":"queued","id":0,"blocking":true,"abandoned":true})", R"({"event":"claimed","id":0})"},
       R"(waiting=[] pending={"id":0,"blocking":true,"abandoned":true} next_id=1)"},
      {"answered with another id changes nothing; with the pending id it releases the slot",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"claimed","id":0})",
        R"({"event":"answered","id":1})"},
       R"(waiting=[] pending={"id":0,"blocking":true} next_id=1)"},
      {"answered with the pending id",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"claimed","id":0})",
        R"({"event":"answered","id":0})"},
       "waiting=[] pending=null next_id=1"},
      {"abandoned marks every waiting and the pending record of its id, the key moving to the end",
       hold,
       {R"({"event":"queued","id":0,"blocking":true})", R"({"event":"claimed","id":0})",
        R"({"event":"queued","id":0,"abandoned":false,"x":1})", R"({"event":"abandoned","id":0})"},
       R"(waiting=[{"id":0,"x":1,"abandoned":true}] pending={"id":0,"blocking":true,"abandoned":true} next_id=1)"},
      {"attended takes the key out",
       plain_state,
       {R"({"event":"queued","id":0,"abandoned":true,"x":1})", R"({"event":"attended","id":0})"},
       R"(waiting=[{"id":0,"x":1}] pending=null next_id=1)"},
      {"claims, answers and flags for ids not in the state change nothing",
       hold,
       {R"({"event":"queued","id":0})", R"({"event":"claimed","id":7})", R"({"event":"answered","id":7})",
        R"({"event":"abandoned","id":7})", R"({"event":"attended","id":7})"},
       R"(waiting=[{"id":0}] pending=null next_id=1)"},
  };
}

// Besides the folded state, each case checks what the load says about the log: how far it read,
// whether that was a move, and that a seal was made.
TEST(Fold, EdgeCases) {
  for (const FoldCase& c : fold_cases()) {
    // Puts the case's name into the message of a failure below, which would otherwise show only
    // the line of the loop's body.
    SCOPED_TRACE(c.name);
    // A fresh log for each case, so that ids and positions start from nothing.
    transport::MemoryTransport transport{Env::system()};
    for (const std::string& line : c.lines) ASSERT_TRUE(transport.append(kQ, line));
    DeclaredQueue declared = make_declared("q", c.policy);
    auto loaded = QueueState::load(declared, RecordConversion(), transport);
    // Ends the whole test, not just this case, because the checks below read through `loaded`.
    ASSERT_TRUE(loaded) << loaded.error().message();
    // Compared as text, so the order of the waiting records and of the keys within a record counts
    // too.
    EXPECT_EQ(summary(loaded->state), c.want);
    // Every line is accounted for, even an invisible one: the case of eight unusable ids and lines
    // folds to an empty state but is accounted up to 8. Otherwise such lines would be read again
    // at each load.
    EXPECT_EQ(loaded->state.accounted, transport::Position::from_token(c.lines.size()));
    // Reading lines is a move even when they leave the state as it was; only the empty log gives
    // false.
    EXPECT_EQ(loaded->moved, !c.lines.empty());
    EXPECT_TRUE(loaded->state.seal);
  }
}

// An id already there keeps its place among the keys whatever its old value was, here the text
// "t"; a missing one goes to the front.
TEST(Fold, RecordWithIdReplacesInPlaceOrPutsIdFirst) {
  auto q = transport::QueueName::literal("q");
  EXPECT_EQ(compact(record_with_id(q, js(R"({"x":1})"), 3).value()), R"({"id":3,"x":1})");
  EXPECT_EQ(compact(record_with_id(q, js(R"({"x":1,"id":"t"})"), 3).value()), R"({"x":1,"id":3})");
  auto refused = record_with_id(q, js("\"s\""), 3);
  // Must hold before `error()` is called, which is undefined on a result that has a value.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "q: a record on this queue is a JSON object, and this is a string");
}

}  // namespace
}  // namespace qm::queue
