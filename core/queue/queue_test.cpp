// Queue operations: push on its three roads, claims by cursor and from the
// state, the pending record and answering it, and the section protocol.
#include "core/queue/queue.h"

#include <gtest/gtest.h>

#include "core/log_scan/batches.h"
#include "core/queue/test_support.h"
#include "core/transport/memory.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::ConsumerName;
using transport::Position;
using transport::QueueName;

// The same name that the fixture and most of the tests pass to make_declared, so direct appends,
// cursor reads and log_lines on it look at the log the RawQueue works on.
const QueueName kQ = QueueName::literal("q");
const QueueName kAnswers = QueueName::literal("answers");

// A test gets its own fixture object and with it an empty memory transport, so ids begin at 0 and
// positions count the lines that this test appended: the end of the fourth line is token 4.
class Queues : public ::testing::Test {
 protected:
  // Builds the queue on whatever `transport` points to at the time of the call; a test that swaps
  // the transport has to open the queue afterwards. The registry is null, so tests of schemas
  // construct their RawQueue themselves.
  RawQueue open(Policy policy, bool numbered = false, std::optional<std::string> claims = std::nullopt) {
    DeclaredQueue declared = make_declared("q", policy);
    declared.numbered = numbered;
    if (claims) declared.claims = pred(*claims);
    // answer_pending looks for the reply on the answers queue, so a queue that holds pending
    // records needs one declared before it can be answered.
    if (policy.hold_pending) declared.answers = kAnswers;
    return RawQueue(std::move(declared), transport, nullptr);
  }
  // The raw lines, including those that do not parse, so its size also shows that a refused
  // operation appended nothing.
  std::vector<std::string> log() { return log_lines(*transport, kQ); }

  // Held as the concrete type so tests can append lines, read cursors and plant documents behind
  // the queue's back. StateClaimChoices replaces it for each of its cases.
  std::shared_ptr<transport::MemoryTransport> transport = std::make_shared<transport::MemoryTransport>(Env::system());
};

const Policy kPlain{.state = false};
// Has state through both policies: a pending slot to answer, and a projection document whose name
// the tests below use to plant or read it.
const Policy kHold{.hold_pending = true, .projection = "q.state"};

TEST_F(Queues, NumberedPlainPushCountsTheLog) {
  RawQueue queue = open(kPlain, true);
  auto first = queue.push(js(R"({"x":0})"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 0u);
  // These two lines bypass push, one unreadable and one with an id far ahead. The next push still
  // gets 3, the number of lines before it, and not 100: the id comes from the count and not from
  // the ids found in the log.
  ASSERT_TRUE(transport->append(kQ, "not json"));
  ASSERT_TRUE(transport->append(kQ, R"({"id":99})"));
  auto fourth = queue.push(js(R"({"x":1})"));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->id, 3u);
  EXPECT_EQ(compact(fourth->record), R"({"id":3,"x":1})");
  // An `id` that is already there is overwritten where it stands, so `x` stays first; a record
  // without one gets `id` as its first key, as the push before shows.
  auto kept_order = queue.push(js(R"({"x":1,"id":"text"})"));
  ASSERT_TRUE(kept_order);
  EXPECT_EQ(log().back(), R"({"x":1,"id":4})");
  auto refused = queue.push(js("[1]"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "q: a record on this queue is a JSON object, and this is an array");
  EXPECT_TRUE(refused.error().is<QueueError::NotAnObject>());
  // Three pushes and two direct appends make five lines; the refused array added none.
  EXPECT_EQ(log().size(), 5u);
}

// Only a non-negative integer `id` of an object is reported back. Negative, fractional and string
// ids, and values that are not objects, give no id, yet the push succeeds and the line equals the
// input text.
TEST_F(Queues, PlainPushKeepsTheRecordsOwnId) {
  RawQueue queue = open(kPlain);
  struct Case {
    std::string record;
    std::optional<std::uint64_t> id;
  };
  for (const Case& c : std::vector<Case>{{R"({"id":7})", 7}, {R"({"id":-1})", {}}, {R"({"id":7.5})", {}},
                                          {R"({"id":"7"})", {}}, {"\"text\"", {}}, {"[7]", {}}}) {
    auto pushed = queue.push(js(c.record));
    ASSERT_TRUE(pushed) << c.record;
    EXPECT_EQ(pushed->id, c.id) << c.record;
    EXPECT_EQ(log().back(), c.record);
  }
}

TEST_F(Queues, PushOnAQueueWithStateNumbersAndRefusesNonObjects) {
  RawQueue queue = open(kHold);
  // The caller's own `event` must not reach the log as it is, since the fold would read it as the
  // line's event. It is dropped, the line is marked `queued`, and the record handed back has no
  // `event` at all.
  auto first = queue.push(js(R"({"a":1,"event":"claimed"})"));
  ASSERT_TRUE(first);
  EXPECT_EQ(compact(first->record), R"({"id":0,"a":1})");
  EXPECT_EQ(log(), std::vector<std::string>{R"({"event":"queued","id":0,"a":1})"});
  auto refused = queue.push(js("[1]"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "q: a record on this queue is a JSON object, and this is an array");
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(Queues, IdsRunOutAtTheLargestValue) {
  RawQueue queue = open(kHold);
  // A document without `accounted` is trusted as it stands.
  ASSERT_TRUE(transport->replace_document(kQ, transport::DocumentName::literal("q.state"),
                                          R"({"waiting":[],"pending":null,"next_id":18446744073709551615})"));
  // next_id is already the largest 64-bit unsigned value. Handing it out would leave no larger
  // value for next_id to move to, so the last id that can be allocated is one less, and this push
  // fails with the log still empty.
  auto refused = queue.push(js("{}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "q: the queue has no id left to allocate; the last one, 18446744073709551614, has already been queued");
  EXPECT_TRUE(log().empty());
}

// Both ways a schema stops a push: the record does not satisfy it, or the registry does not know
// it. In either case nothing is appended, which the single line left at the end confirms.
TEST_F(Queues, SchemaValidationBeforeAppending) {
  auto registry = std::make_shared<schema::SchemaRegistry>();
  auto id = schema::SchemaId::parse("t.thing@1").value();
  ASSERT_TRUE(registry->register_schema(id, js(R"({"type":"object","required":["name"]})")));
  DeclaredQueue declared = make_declared("q", kPlain);
  declared.schema = id;
  RawQueue queue(declared, transport, registry);
  auto invalid = queue.push(js(R"({"x":1})"));
  ASSERT_FALSE(invalid);
  // Only the beginning is compared, so the validator's own wording after the location can change
  // without breaking the test.
  EXPECT_TRUE(invalid.error().message().starts_with("q: the record is not a t.thing@1: at : ")) << invalid.error().message();
  EXPECT_TRUE(invalid.error().is<QueueError::Invalid>());
  EXPECT_TRUE(queue.push(js(R"({"name":"n"})")));

  // Reuses the declaration with an id that was never registered. The push has to fail as a
  // registry error and must not pass as if the queue had no schema.
  declared.schema = schema::SchemaId::parse("t.other@1").value();
  RawQueue unknown(declared, transport, registry);
  auto missing = unknown.push(js("{}"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<QueueError::Registry>()) << missing.error().message();
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(Queues, ARefusingConversionFailsThePushBeforeAppending) {
  DeclaredQueue declared = make_declared("q", kPlain);
  // The conversion refuses whatever it is given, so the push can only succeed if it skips the
  // conversion. The refusal's text ends up at the end of the message.
  RawQueue queue(declared, transport, nullptr,
                 RecordConversion([](json::Value) -> std::expected<json::Value, std::string> {
                   return std::unexpected(std::string("it is not a thing"));
                 }));
  auto refused = queue.push(js("{}"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "q: the record does not read as this queue's record type: it is not a thing");
  EXPECT_TRUE(log().empty());
}

TEST_F(Queues, PlainClaimsFollowTheCursorAndThePredicate) {
  RawQueue queue = open(kPlain, false, R"({"field":"ok","equals":true})");
  // Success with an empty optional: finding nothing to claim is not an error, so the outer result
  // and the inner value are checked separately.
  auto none = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const char* r : {R"({"n":1})", "not json", R"({"n":2,"ok":false})", R"({"n":3,"ok":true})"}) {
    ASSERT_TRUE(transport->append(kQ, r));
  }
  auto third = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(compact((*third)->record), R"({"n":3,"ok":true})");
  EXPECT_EQ((*third)->position, Position::from_token(4));
  EXPECT_EQ(transport->cursor(kQ, ConsumerName::DEFAULT).value(), Position::from_token(4));

  ASSERT_TRUE(transport->append(kQ, R"({"n":4})"));
  auto refused = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(transport->cursor(kQ, ConsumerName::DEFAULT).value(), Position::from_token(4));
  ASSERT_TRUE(transport->append(kQ, R"({"n":5,"ok":true})"));
  auto later = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(later && *later);
  EXPECT_EQ((*later)->position, Position::from_token(6));
  // Another consumer keeps its own cursor.
  auto other = queue.claim(ConsumerName::literal("other"));
  ASSERT_TRUE(other && *other);
  EXPECT_EQ((*other)->position, Position::from_token(4));
}

// Ids are given in push order from 0, so `claimed` is also the index of the expected entry in
// `waiting`. With blocking first, an abandoned blocking entry does not win over an ordinary one
// that is not abandoned.
TEST_F(Queues, StateClaimChoices) {
  struct Case {
    std::string name;
    Policy policy;
    std::vector<std::string> waiting;
    std::optional<std::uint64_t> claimed;
  };
  std::vector<Case> cases = {
      {"the first that is not abandoned", kHold, {R"({"abandoned":true})", "{}", "{}"}, 1},
      {"every entry abandoned: the first", kHold, {R"({"abandoned":true})", R"({"abandoned":true})"}, 0},
      {"abandoned false counts as not", kHold, {R"({"abandoned":false})"}, 0},
      {"blocking first", Policy{.blocking_first = true}, {"{}", R"({"blocking":true,"abandoned":true})",
                                                          R"({"blocking":true})"}, 2},
      {"blocking first without a blocking entry that is not abandoned",
       Policy{.blocking_first = true}, {R"({"abandoned":true})", R"({"blocking":true,"abandoned":true})", "{}"}, 2},
      {"blocking must be the value true", Policy{.blocking_first = true}, {"{}", R"({"blocking":"yes"})"}, 0},
      {"nothing waiting", kHold, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log per case makes ids start at 0 again, and it has to come before open(), which
    // hands the current transport to the queue.
    transport = std::make_shared<transport::MemoryTransport>(Env::system());
    RawQueue queue = open(c.policy);
    for (const std::string& r : c.waiting) ASSERT_TRUE(queue.push(js(r)));
    auto claimed = queue.claim(ConsumerName::DEFAULT);
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->has_value(), c.claimed.has_value());
    if (c.claimed) {
      EXPECT_EQ((*claimed)->id, c.claimed);
      EXPECT_TRUE(log().back().starts_with(R"({"event":"claimed","id":)" + std::to_string(*c.claimed)));
      EXPECT_EQ((*claimed)->position, Position::from_token(c.waiting.size() + 1));
    } else {
      // This case pushed nothing, so an empty log means that the claim wrote no `claimed` line
      // either.
      EXPECT_TRUE(log().empty());
    }
  }
}

// A claim that finds nothing appends no event, but it still loads the state and brings the
// projection up to date, so the document exists afterwards even on a queue that was never pushed
// to.
TEST_F(Queues, AClaimWithNothingWaitingStillWritesTheProjection) {
  RawQueue queue = open(kHold);
  auto doc = transport::DocumentName::literal("q.state");
  EXPECT_FALSE(transport->document(kQ, doc).value());
  ASSERT_TRUE(queue.claim(ConsumerName::DEFAULT));
  auto written = transport->document(kQ, doc).value();
  ASSERT_TRUE(written);
  // Compares the beginning only, because the document goes on after `accounted`.
  EXPECT_TRUE(written->starts_with("{\n  \"waiting\": [],\n  \"pending\": null,\n  \"next_id\": 0,\n  \"accounted\": 0,"));
}

// Follows one record from waiting through pending to answered, with the wrong position, the
// missing reply and the wrong id tried on the way.
TEST_F(Queues, PendingRecordAndAnsweringIt) {
  RawQueue queue = open(kHold);
  ASSERT_TRUE(queue.push(js(R"({"q":"first","blocking":true})")));
  ASSERT_TRUE(queue.push(js(R"({"q":"second"})")));
  EXPECT_FALSE(queue.state().value());
  auto nothing = check_pending_position(queue, Position::from_token(3));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message(), "q: nothing is pending, so there is nothing to answer");

  auto claimed = queue.claim(ConsumerName::DEFAULT);
  ASSERT_TRUE(claimed && *claimed);
  Position at = (*claimed)->position;
  EXPECT_EQ(at, Position::from_token(3));
  auto pending = check_pending_position(queue, at);
  ASSERT_TRUE(pending) << pending.error().message();
  EXPECT_EQ(pending->id, 0u);
  EXPECT_EQ(compact(pending->record), R"({"id":0,"q":"first","blocking":true})");
  auto elsewhere = check_pending_position(queue, Position::from_token(2));
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().message(), "q: the pending record was claimed at position 3, not 2");

  // No reply on the answers queue ends there: refused before any section.
  auto unanswered = queue.answer_pending(0, Position::from_token(1));
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().message(),
            "q: no reply on answers ends at position 1; append the reply before answering with it");
  // The first line on the answers queue ends at position 1, the same position that was refused
  // just above. Only the reply's presence has changed.
  Position reply = transport->append(kAnswers, R"({"reply":1})").value();
  std::size_t before = log().size();
  // A missing id and the id of the record that is still waiting both fail to match the pending id
  // 0. They give false, not an error, and leave the log as it was.
  EXPECT_FALSE(queue.answer_pending(std::nullopt, reply).value());
  EXPECT_FALSE(queue.answer_pending(1, reply).value());
  EXPECT_EQ(log().size(), before);
  // The `answered` line carries the whole record again, and folding it empties the slot although
  // record 1 is still waiting. Answering a second time therefore gives false.
  EXPECT_TRUE(queue.answer_pending(0, reply).value());
  EXPECT_EQ(log().back(), R"({"event":"answered","id":0,"q":"first","blocking":true})");
  EXPECT_FALSE(queue.state().value());
  EXPECT_FALSE(queue.answer_pending(0, reply).value());
}

TEST_F(Queues, WhatAPlainQueueDoesNotHave) {
  RawQueue queue = open(kPlain);
  EXPECT_FALSE(queue.state().value());
  std::string tail =
      "; only a queue whose policy holds pending records, claims blocking records first, supersedes or keeps a "
      "projection does";
  // A plain queue is refused for being plain before the missing answers queue or the missing reply
  // is considered, so this message is the one that comes out.
  auto answered = queue.answer_pending(0, Position::from_token(0));
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().message(), "q is a plain queue, so it has no pending slot to answer" + tail);
  EXPECT_EQ(check_pending_position(queue, Position::from_token(0)).error().message(),
            "q is a plain queue, so it has no pending slot to answer" + tail);
  EXPECT_EQ(queue.is_abandoned(0).error().message(), "q is a plain queue, so it has no abandoned records" + tail);
  EXPECT_EQ(queue.set_abandoned(0, true).error().message(),
            "q is a plain queue, so it has no abandoned records" + tail);
  // Moves the queue into attend, so it cannot be used after this line; the checks that need it
  // come before.
  auto listener = attend(std::move(queue), ConsumerName::DEFAULT, std::string("a"));
  ASSERT_FALSE(listener);
  EXPECT_EQ(listener.error().message(), "q is a plain queue, so it has no listeners that abandon and attend" + tail);
  EXPECT_TRUE(listener.error().is<QueueError::Plain>());

  // Claiming blocking records first is enough to give a queue state, so it is not refused as
  // plain. It fails because its declaration names no answers queue.
  RawQueue no_answers(make_declared("q", Policy{.blocking_first = true}), transport, nullptr);
  EXPECT_EQ(no_answers.answer_pending(0, Position::from_token(0)).error().message(),
            "q: it declares no answers queue for a reply to be on; answer_pending releases its slot");
}

// A transport whose exclusive section runs the body as often as it is told.
class Replaying : public transport::MemoryTransport {
 public:
  explicit Replaying(int calls) : MemoryTransport(Env::system()), calls_(calls) {}
  transport::Result<void> exclusive(const QueueName& queue, transport::ExclusiveBody body) override {
    // The loop runs inside one real section of the base class, so repeated runs share the view and
    // see what the earlier run appended. With 0 calls the section reports success without having
    // run the body.
    return MemoryTransport::exclusive(queue, [&](transport::Transport& view) -> transport::Result<void> {
      for (int i = 0; i < calls_; ++i) {
        // A failing body ends the repetition and its error becomes the section's result.
        if (auto ran = body(view); !ran) return ran;
      }
      return {};
    });
  }

 private:
  int calls_;
};

TEST(Section, ABodyActsOnceAndABodyNeverRunIsAFailure) {
  auto twice = std::make_shared<Replaying>(2);
  RawQueue queue(make_declared("q", kHold), twice, nullptr);
  // The body runs twice, but only the first run may append; a second effect would leave two
  // `queued` lines for one push.
  ASSERT_TRUE(queue.push(js("{}")));
  EXPECT_EQ(log_lines(*twice, kQ).size(), 1u);

  // The transport reports success here, yet no body produced a result. The queue has to turn that
  // into a transport failure instead of claiming that the record was stored.
  auto never = std::make_shared<Replaying>(0);
  RawQueue idle(make_declared("q", kHold), never, nullptr);
  auto pushed = idle.push(js("{}"));
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().message(), "the queue transport: the transport's exclusive section never ran its body");
  // A plain claim runs in a section as well, because its cursor read and commit must not
  // interleave with another claim, so it fails the same way.
  auto claimed = RawQueue(make_declared("q", kPlain), never, nullptr).claim(ConsumerName::DEFAULT);
  ASSERT_FALSE(claimed);
  EXPECT_TRUE(claimed.error().is<QueueError::Transport>());
}

TEST(QueueErrorText, TransportFailuresShowOnlyTheTransportsText) {
  // The transport error already names the queue, so QueueError shows its text unchanged instead of
  // adding a second prefix.
  QueueError error(transport::TransportError::PastEnd{kQ, Position::from_token(9), Position::from_token(3)});
  EXPECT_EQ(error.message(),
            "q: position 9 is past the end of the queue, which ends at 3; the log was replaced or truncated");
  EXPECT_EQ(QueueError(QueueError::Refused{kQ, "no"}).message(), "q: refused before anything was appended: no");
  EXPECT_EQ(QueueError(QueueError::Unjudged{kQ, "why"}).message(),
            "q: not appended, because it could not be judged: why");
}

}  // namespace
}  // namespace qm::queue

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

// The arguments of one read; an empty `from` means that it began at the start of the log.
struct Read {
  std::optional<transport::Position> from;
  std::uint64_t limit;
};

// Forwards every operation to `inner` and notes each read.
class ReadNoter : public transport::Transport {
 public:
  // Keeps references only, so the inner transport and the list must outlive the noter.
  ReadNoter(transport::Transport& inner, std::vector<Read>& reads) : inner_(inner), reads_(reads) {}
  transport::Result<transport::Position> append(const transport::QueueName& q, std::string_view r) override {
    return inner_.append(q, r);
  }
  transport::Result<transport::ReadBatch> read(const transport::QueueName& q, std::optional<transport::Position> from,
                                               std::uint64_t limit) override {
    // Noted before forwarding, so a read that fails is recorded too.
    reads_.push_back({from, limit});
    return inner_.read(q, from, limit);
  }
  transport::Result<std::optional<transport::Position>> cursor(const transport::QueueName& q,
                                                               const transport::ConsumerName& c) override {
    return inner_.cursor(q, c);
  }
  transport::Result<void> commit(const transport::QueueName& q, const transport::ConsumerName& c,
                                 transport::Position at) override {
    return inner_.commit(q, c, at);
  }
  transport::Result<void> exclusive(const transport::QueueName& q, transport::ExclusiveBody body) override {
    // The body gets its view wrapped in a second noter that writes to the same list. Passing the
    // view directly would leave the reads inside sections unseen, and those are the ones the tests
    // below count. The wrapper lives only as long as the body runs.
    return inner_.exclusive(q, [&](transport::Transport& view) {
      ReadNoter noted(view, reads_);
      return body(noted);
    });
  }
  transport::Result<transport::Fingerprint> fingerprint(const transport::QueueName& q) override {
    return inner_.fingerprint(q);
  }
  transport::Result<transport::Change> wait_for_change(const transport::QueueName& q, const transport::Fingerprint& f,
                                                       std::chrono::milliseconds t) override {
    return inner_.wait_for_change(q, f, t);
  }
  transport::Result<std::optional<std::string>> document(const transport::QueueName& q,
                                                         const transport::DocumentName& n) override {
    return inner_.document(q, n);
  }
  transport::Result<void> replace_document(const transport::QueueName& q, const transport::DocumentName& n,
                                           std::string_view b) override {
    return inner_.replace_document(q, n, b);
  }

 private:
  transport::Transport& inner_;
  std::vector<Read>& reads_;
};

// A memory transport whose reads, in and out of sections, are noted.
struct RecordingReads : ReadNoter {
  // The base is built before the members it is given. That works because its constructor only
  // binds the references and uses neither object.
  RecordingReads() : ReadNoter(memory, reads) {}
  transport::MemoryTransport memory{Env::system()};
  std::vector<Read> reads;
};

TEST(IncrementalLoad, AQueueWithACurrentProjectionReadsOnlyAfterAccounted) {
  auto transport = std::make_shared<RecordingReads>();
  RawQueue queue(make_declared("q", Policy{.projection = "q.state"}), transport, nullptr);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.push(js("{}")));
  // Forgets the reads of the ten setup pushes, so the count below covers one push alone.
  transport->reads.clear();
  ASSERT_TRUE(queue.push(js("{}")));
  ASSERT_EQ(transport->reads.size(), 1u);
  // After ten pushes the projection accounts for ten lines, so the eleventh load starts at
  // position 10 and does not fold the log again.
  EXPECT_EQ(transport->reads[0].from, transport::Position::from_token(10));
  EXPECT_EQ(transport->reads[0].limit, kReadBatch);

  // Without a projection every load folds from the start.
  RawQueue unprojected(make_declared("q", Policy{.hold_pending = true}), transport, nullptr);
  transport->reads.clear();
  // Works on the same log under a policy without a projection. There is no stored state to start
  // from, so the first read has no `from`.
  ASSERT_TRUE(unprojected.claim(transport::ConsumerName::DEFAULT));
  ASSERT_FALSE(transport->reads.empty());
  EXPECT_FALSE(transport->reads[0].from);
}

TEST(IncrementalLoad, APlainClaimReadsOneBatchWhenTheFirstRecordIsAdmitted) {
  auto transport = std::make_shared<RecordingReads>();
  RawQueue queue(make_declared("p", Policy{.state = false}), transport, nullptr);
  // Appended directly, since a claim only needs lines to be there. Three batches' worth ensures
  // that a claim which read the whole log would need more than one read.
  for (std::uint64_t i = 0; i < 3 * kReadBatch; ++i) ASSERT_TRUE(transport->append(queue.name(), "{}"));
  transport->reads.clear();
  auto claimed = queue.claim(transport::ConsumerName::DEFAULT);
  ASSERT_TRUE(claimed && *claimed);
  // The first record is admitted, so the claim stops after the first batch and leaves the rest of
  // the log unread.
  ASSERT_EQ(transport->reads.size(), 1u);
  EXPECT_EQ(transport->reads[0].limit, kReadBatch);
}

}  // namespace
}  // namespace qm::queue
