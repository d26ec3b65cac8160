// The lines of a queue's log: reading one through the record conversion,
// and the line of an event.
#include "core/queue_format/log_line.h"

#include <gtest/gtest.h>

#include "core/queue_format/test_support.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;

TEST(Fold, ALineIsReadWithoutItsEventAndWithItsId) {
  auto line = parse_queue_event(R"({"a":1,"event":"claimed","id":4,"b":2})", RecordConversion());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->event, QueueEvent::Claimed);
  EXPECT_EQ(line->id, 4u);
  EXPECT_EQ(compact(line->record), R"({"a":1,"id":4,"b":2})");
  // A conversion that refuses, or turns the record into a non-object, hides the line.
  RecordConversion refuse([](json::Value) -> std::expected<json::Value, std::string> {
    return std::unexpected(std::string("no"));
  });
  EXPECT_FALSE(parse_queue_event(R"({"id":4})", refuse));
  RecordConversion to_array([](json::Value) -> std::expected<json::Value, std::string> { return json::Array{}; });
  EXPECT_FALSE(parse_queue_event(R"({"id":4})", to_array));
}

TEST(Fold, EventLinesPutTheWordFirstAndDropARecordsOwnEvent) {
  EXPECT_EQ(event_record(QueueEvent::Abandoned, js(R"({"id":1,"event":"x","a":2})")),
            R"({"event":"abandoned","id":1,"a":2})");
  EXPECT_EQ(event_record(QueueEvent::Queued, js("[1,2]")), R"({"event":"queued"})");
}

}  // namespace
}  // namespace qm::queue
