// The lines a RecordSieve passes over: under the identity conversion those
// whose bytes spell neither the id nor (when given) the event's word; under
// any other conversion none, since it may give a line's record another id.
#include "core/log_scan/record_sieve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::queue {
namespace {

struct SieveCase {
  std::string line;
  bool holds_id;     // may be a record of id 7
  bool holds_claim;  // may be a `claimed` line of id 7
};

TEST(RecordSieve, JudgesBytesOnlyUnderTheIdentityConversion) {
  const std::vector<SieveCase> cases = {
      {R"({"event":"claimed","id":7})", true, true},
      {R"({"event":"queued","id":7})", true, false},
      {R"({"id":7})", true, false},
      {R"({"event":"claimed","id":8})", false, false},
      {R"({"event":"claimed","id":77})", false, false},
      {R"({"event":"claimed","id":17})", false, false},
      {R"({"event":"\u0063laimed","id":7})", true, true},
      {R"({"event":"claimed","id":8,"n":7})", true, true},
      {R"({"event":"claimed"})", false, false},
      {"", false, false},
  };
  const RecordConversion identity;
  // Gives every record the id 7, whatever its line holds.
  const RecordConversion renumber([](json::Value record) -> std::expected<json::Value, std::string> {
    if (json::Object* object = record.if_object()) object->set("id", json::Value(std::uint64_t{7}));
    return record;
  });
  const RecordSieve id(7);
  const RecordSieve claim(7, QueueEvent::Claimed);
  for (const SieveCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(id.may_hold(c.line, identity), c.holds_id);
    EXPECT_EQ(claim.may_hold(c.line, identity), c.holds_claim);
    EXPECT_TRUE(id.may_hold(c.line, renumber));
    EXPECT_TRUE(claim.may_hold(c.line, renumber));
    // What the sieve passes over is no record of the id as the queue reads it.
    for (const RecordConversion* conversion : {&identity, &renumber}) {
      std::optional<QueueLine> read = parse_queue_event(c.line, *conversion);
      if (!read || read->id != 7) continue;
      EXPECT_TRUE(id.may_hold(c.line, *conversion));
      if (read->event == QueueEvent::Claimed) {
        EXPECT_TRUE(claim.may_hold(c.line, *conversion));
      }
    }
  }
}

}  // namespace
}  // namespace qm::queue
