// The abandoned flag, taking records back for a listener's asker, and status.
#include <gtest/gtest.h>

#include "core/queue/queue.h"
#include "core/queue/test_support.h"
#include "core/transport/memory.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::ConsumerName;
using transport::Position;
using transport::QueueName;

const QueueName kQ = QueueName::literal("q");
// Holding pending lets a claimed blocking record stay in the pending slot, which the tests below
// use to have an abandoned record there.
const Policy kHold{.hold_pending = true, .projection = "q.state"};

class Abandon : public ::testing::Test {
 protected:
  std::vector<std::string> log() { return log_lines(*transport, kQ); }
  // Declared before the queue, because members are initialised in this order and the queue's
  // initialiser reads it.
  std::shared_ptr<transport::MemoryTransport> transport = std::make_shared<transport::MemoryTransport>(Env::system());
  RawQueue queue{make_declared("q", kHold), transport, nullptr};
};

TEST_F(Abandon, SettingAndClearingTheFlag) {
  ASSERT_TRUE(queue.push(js(R"({"asker":"A","x":1})")));
  EXPECT_FALSE(queue.is_abandoned(0).value());
  // An id that was never queued reads as not abandoned; it is not an error.
  EXPECT_FALSE(queue.is_abandoned(9).value());
  EXPECT_TRUE(queue.set_abandoned(0, true).value());
  // The event line carries the whole record with its id and the flag, not just the id.
  EXPECT_EQ(log().back(), R"({"event":"abandoned","id":0,"asker":"A","x":1,"abandoned":true})");
  EXPECT_TRUE(queue.is_abandoned(0).value());
  // Setting the flag a second time changes nothing, so the log keeps its two lines: the push and
  // the one abandoned event.
  EXPECT_FALSE(queue.set_abandoned(0, true).value());
  EXPECT_EQ(log().size(), 2u);
  EXPECT_TRUE(queue.set_abandoned(0, false).value());
  // Clearing removes the key from the record; it does not write "abandoned":false.
  EXPECT_EQ(log().back(), R"({"event":"attended","id":0,"asker":"A","x":1})");
  EXPECT_FALSE(queue.is_abandoned(0).value());
  EXPECT_EQ(summary(queue.refresh_state().value()), R"(waiting=[{"id":0,"asker":"A","x":1}] pending=null next_id=1)");
}

TEST_F(Abandon, AQueuedLineCarryingTheFlagReadsAbandonedUntilAttended) {
  ASSERT_TRUE(queue.push(js(R"({"abandoned":true})")));
  EXPECT_TRUE(queue.is_abandoned(0).value());
  // This line is appended by hand with nothing but the event and the id, which is enough to clear
  // a flag that came in with the queued record itself.
  ASSERT_TRUE(transport->append(kQ, R"({"event":"attended","id":0})"));
  EXPECT_FALSE(queue.is_abandoned(0).value());
}

TEST_F(Abandon, AnIdOnlyClaimedOrAnsweredLinesCarryIsNoQuestion) {
  ASSERT_TRUE(transport->append(kQ, R"({"event":"claimed","id":3})"));
  ASSERT_TRUE(transport->append(kQ, R"({"event":"answered","id":3})"));
  // Id 3 has two lines but no question record to build an event from, so the call returns false
  // and the log stays at two lines.
  EXPECT_FALSE(queue.set_abandoned(3, true).value());
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(Abandon, TakingBackWhatAnAskersListenersAbandoned) {
  // The six records get ids 0 to 5, equal to their n. Only 0 and 1 should come back: 2 has another
  // asker, 3 is not flagged, 4 has a blank asker, and 5 differs in case.
  for (const char* r : {R"({"asker":"A","n":0,"blocking":true})", R"({"asker":"A","n":1,"abandoned":true})",
                        R"({"asker":"B","n":2,"abandoned":true})", R"({"asker":"A","n":3})",
                        R"({"asker":"   ","n":4,"abandoned":true})", R"({"asker":"a","n":5,"abandoned":true})"}) {
    ASSERT_TRUE(queue.push(js(r)));
  }
  ASSERT_TRUE(queue.claim(ConsumerName::DEFAULT));  // id 0 becomes pending
  // Id 0 is flagged while it is pending, so the take-back has to look beyond the waiting records.
  ASSERT_TRUE(queue.set_abandoned(0, true));
  std::size_t before = log().size();

  auto taken = take_back_abandoned(queue, "A");
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 2u);
  // Id 1 comes before id 0 because waiting records are gone through before the pending one,
  // whatever their ids.
  EXPECT_EQ(compact((*taken)[0]), R"({"id":1,"asker":"A","n":1})");
  EXPECT_EQ(compact((*taken)[1]), R"({"id":0,"asker":"A","n":0,"blocking":true})");
  auto lines = log();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], R"({"event":"attended","id":1,"asker":"A","n":1})");
  EXPECT_EQ(lines[before + 1], R"({"event":"attended","id":0,"asker":"A","n":0,"blocking":true})");

  // Blank askers and askers differing in case are never taken back.
  EXPECT_TRUE(take_back_abandoned(queue, "   ").value().empty());
  // The first call cleared the flags, so a second one for the same asker finds nothing and appends
  // nothing.
  EXPECT_TRUE(take_back_abandoned(queue, "A").value().empty());
  EXPECT_EQ(log().size(), before + 2);
}

TEST_F(Abandon, AttendingWithoutAnAskerTakesNothingBackAndClaimNextNotesTheId) {
  ASSERT_TRUE(queue.push(js(R"({"asker":"A","abandoned":true})")));
  auto listener = attend(std::move(queue), ConsumerName::DEFAULT, std::nullopt);
  ASSERT_TRUE(listener);
  EXPECT_TRUE(listener->taken_back.empty());
  // The queue was moved into the listener, but log() reads through the fixture's transport, which
  // still has the one pushed line.
  EXPECT_EQ(log().size(), 1u);
  auto claimed = claim_next(*listener);
  ASSERT_TRUE(claimed && *claimed);
  // The only record is still flagged abandoned, yet it is handed out, and its id 0 is noted on the
  // listener.
  EXPECT_EQ(listener->claimed, std::vector<std::uint64_t>{0});
}

TEST(Status, APlainQueueByTheDefaultCursor) {
  auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
  DeclaredQueue declared = make_declared("q", Policy{.state = false});
  // Claims on this plain queue admit only records without a skip field, which leaves out n 4.
  declared.claims = pred(R"({"not":{"field":"skip","present":true}})");
  // Declared out of order on purpose: the status below lists the cursors as a, b, default.
  declared.consumers = {ConsumerName::literal("b"), ConsumerName::literal("a"), ConsumerName::DEFAULT};
  RawQueue queue(declared, transport, nullptr);
  for (const char* r : {R"({"n":1})", R"({"n":2})", R"({"n":3})", R"({"n":4,"skip":1})", R"({"n":5})"}) {
    ASSERT_TRUE(transport->append(kQ, r));
  }
  // The default cursor stands after n 2, leaving n 3, 4 and 5. With n 4 not admitted, two are
  // waiting and unread is 2. The cursor of b, at 1, does not affect these figures.
  ASSERT_TRUE(transport->commit(kQ, ConsumerName::DEFAULT, Position::from_token(2)));
  ASSERT_TRUE(transport->commit(kQ, ConsumerName::literal("b"), Position::from_token(1)));
  auto status = queue.status();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(compact(status->to_json()),
            R"({"queue":"q","events":false,"records":5,"waiting":[{"n":3},{"n":5}],"pending":null,)"
            R"("abandoned":[],"unread":2,"cursors":{"a":null,"b":1,"default":2}})");
  // A dash stands for what the JSON gives as null: no pending record, and consumer a, which never
  // committed.
  EXPECT_EQ(status->to_text(),
            "q records=5 waiting=2 pending=- abandoned=0 unread=2\n  cursor a=-\n  cursor b=1\n  cursor default=2\n");
}

TEST(Status, AQueueWithStateListsAbandonedWaitingThenPending) {
  auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
  DeclaredQueue declared = make_declared("q", kHold);
  RawQueue queue(declared, transport, nullptr);
  EXPECT_EQ(queue.status().value().to_text(),
            "q records=0 waiting=0 pending=- abandoned=0 unread=0\n  cursor default=-\n");
  for (const char* r : {R"({"blocking":true,"abandoned":true})", R"({"w":1})", R"({"w":2,"abandoned":true})",
                        R"({"w":3,"abandoned":false})"}) {
    ASSERT_TRUE(queue.push(js(r)));
  }
  ASSERT_TRUE(queue.claim(ConsumerName::DEFAULT));  // the first that is not abandoned: w 1
  // Appended by hand, since the claim above passed over id 0. The w 1 record is not blocking, so
  // its claim left the pending slot free for this one.
  ASSERT_TRUE(transport->append(kQ, R"({"event":"claimed","id":0})"));  // the abandoned blocking one, nothing pending
  auto status = queue.status();
  ASSERT_TRUE(status);
  // Six records are the four pushes, the claim and the line appended by hand, whose position 6 is
  // the pending position. Id 3 carries the flag as false and so is not listed as abandoned; it is
  // the one waiting record that is not, which agrees with unread being 1.
  EXPECT_EQ(compact(status->to_json()),
            R"({"queue":"q","events":true,"records":6,"waiting":[{"id":2,"w":2,"abandoned":true},{"id":3,"w":3,"abandoned":false}],)"
            R"("pending":{"id":0,"blocking":true,"abandoned":true},"pending_position":6,)"
            R"("abandoned":[{"id":2,"w":2,"abandoned":true},{"id":0,"blocking":true,"abandoned":true}],)"
            R"("unread":1,"cursors":{"default":null}})");
  // Here pending=0 is the id of the pending record, not a count. The default cursor is still a
  // dash after a claim by that consumer, as the claim on this queue committed no position.
  EXPECT_EQ(status->to_text(), "q records=6 waiting=2 pending=0 abandoned=2 unread=1\n  cursor default=-\n");
}

}  // namespace
}  // namespace qm::queue
