// `claim_next_record`: a plain claim, or a claim as an asker's listener.
#include "core/queue/next_operation.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/queue/test_support.h"
#include "core/transport/memory.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::ConsumerName;
using transport::QueueName;

// The claimed record as "id record", "nothing", or the refusal.
std::string outcome(const QueueResult<std::optional<StoredRecord>>& claimed) {
  // The error is looked at before the optional inside, as reading the value of a failed result is
  // undefined.
  if (!claimed) return "refused: " + claimed.error().message();
  if (!*claimed) return "nothing";
  const StoredRecord& record = **claimed;
  // A record without an id shows as "-", so a row also tells whether the queue numbered it: `-
  // {"n":0}` on the plain queue, `0 {"id":0,...}` on the one with state.
  return fmt::format("{} {}", record.id ? std::to_string(*record.id) : std::string("-"), compact(record.record));
}

TEST(ClaimNextRecord, ClaimsPlainlyOrAsTheAskersListener) {
  const Policy plain{.state = false};
  const Policy state{.projection = "q.state"};
  // A question asker A's listener abandoned, then one nobody did.
  const std::vector<std::string> asked = {R"({"asker":"A","n":0,"abandoned":true})", R"({"n":1})"};
  struct Case {
    const char* what;
    Policy policy;
    std::vector<std::string> records;
    std::optional<std::string> asker;
    std::string expected;
  };
  // The last three rows claim from the same two records. Record 0 is abandoned, so with no asker
  // or with B the claim gives record 1. As A's listener, attending first clears the flag, so
  // record 0 is claimable again and comes out ahead of 1, without its `abandoned` key.
  const Case cases[] = {
      {"a plain queue hands out its first record", plain, {R"({"n":0})", R"({"n":1})"}, {}, R"(- {"n":0})"},
      {"a plain queue takes no listener", plain, {R"({"n":0})"}, "A",
       "refused: q is a plain queue, so it has no listeners that abandon and attend; only a queue whose policy "
       "holds pending records, claims blocking records first, supersedes or keeps a projection does"},
      {"an empty queue hands out nothing", state, {}, {}, "nothing"},
      {"an empty queue hands its listener nothing", state, {}, "A", "nothing"},
      {"without an asker the abandoned question is passed over", state, asked, {}, R"(1 {"id":1,"n":1})"},
      {"another asker's listener passes it over too", state, asked, "B", R"(1 {"id":1,"n":1})"},
      {"its own asker's listener takes it back and claims it", state, asked, "A",
       R"(0 {"id":0,"asker":"A","n":0})"},
  };
  // Each row gets its own transport, so a claim in one cannot use up the records of another.
  for (const Case& c : cases) {
    auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
    RawQueue queue(make_declared("q", c.policy), transport, nullptr);
    // Pushed rather than appended, so the queue with state gives out the ids 0 and 1 that the rows
    // expect.
    for (const std::string& record : c.records) ASSERT_TRUE(queue.push(js(record))) << c.what;
    EXPECT_EQ(outcome(claim_next_record(queue, ConsumerName::DEFAULT, c.asker)), c.expected) << c.what;
  }
}

// On a plain queue each consumer has its own place in the log: what `a` claims is still there for
// `b`.
TEST(ClaimNextRecord, EachClaimHandsOutTheNextRecordForItsConsumer) {
  auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
  DeclaredQueue declared = make_declared("q", Policy{.state = false});
  declared.consumers = {ConsumerName::literal("a"), ConsumerName::literal("b")};
  RawQueue queue(declared, transport, nullptr);
  for (const char* record : {R"({"n":0})", R"({"n":1})"}) ASSERT_TRUE(queue.push(js(record)));
  const ConsumerName a = ConsumerName::literal("a");
  // The queue is passed by value, so each call works on a copy; the place of `a` still moves on,
  // because the copies share one transport.
  EXPECT_EQ(outcome(claim_next_record(queue, a, std::nullopt)), R"(- {"n":0})");
  EXPECT_EQ(outcome(claim_next_record(queue, a, std::nullopt)), R"(- {"n":1})");
  EXPECT_EQ(outcome(claim_next_record(queue, a, std::nullopt)), "nothing");
  // `b` starts at the first record although `a` has read to the end.
  EXPECT_EQ(outcome(claim_next_record(queue, ConsumerName::literal("b"), std::nullopt)), R"(- {"n":0})");
}

}  // namespace
}  // namespace qm::queue
