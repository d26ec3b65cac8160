// The lines a queue writes, read by the fast reader of a line's leading id
// (core/log_scan/sieve.h) and by parsing them: the fast reader gives what
// parsing gives, and it does read every line the writers give a leading id,
// so that a change of a line's shape fails here instead of quietly turning
// the fast reads off (a log then read whole where a part would do).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/log_scan/sieve.h"
#include "core/queue/queue.h"
#include "core/queue/records.h"
#include "core/queue/test_support.h"
#include "core/transport/memory.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {
namespace {

using namespace qm::queue::testing;
using transport::QueueName;

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// How far the fast reader reads a line.
enum class Read {
  Whole,  // `leading_id`: the id leads the line and no `id` key may follow
  Head,   // `read_leading_id` only: the id leads, but the rest may spell the key again
  None,   // neither: the id does not lead the line (or there is none)
};

// The `id` of the line read as a JSON object: what the fast reader stands in for.
std::optional<std::uint64_t> parsed_id(std::string_view line) {
  auto value = json::parse(line);
  if (!value || !value->is_object()) return std::nullopt;
  return record_id(*value);
}

void expect_read(std::string_view line, Read read) {
  SCOPED_TRACE(std::string(line));
  const std::optional<std::uint64_t> slow = parsed_id(line);
  const std::optional<LeadingId> head = read_leading_id(line);
  const std::optional<std::uint64_t> whole = leading_id(line);
  EXPECT_EQ(head.has_value(), read != Read::None);
  EXPECT_EQ(whole.has_value(), read == Read::Whole);
  if (head) {
    EXPECT_EQ(head->id, slow);
  }
  if (whole) {
    EXPECT_EQ(whole, slow);
  }
  // An event line's id as the fold reads it is the same.
  if (std::optional<QueueLine> folded = parse_queue_event(line, RecordConversion()); folded && head) {
    EXPECT_EQ(folded->id, head->id);
  }
  // Lines read whole bound the ids seen.
  IdCeiling ceiling;
  ceiling.see(line);
  if (read == Read::Whole && slow) {
    EXPECT_FALSE(ceiling.all_below(*slow));
    if (*slow != kMaxId) {
      EXPECT_TRUE(ceiling.all_below(*slow + 1));
    }
  }
}

// Every width of id the fast reader treats apart: the smallest, around its
// 19 digits without overflow checks, and the largest.
const std::uint64_t kIds[] = {0, 7, 10, 4096, 999999999999999999u, 1000000000000000000u, 9999999999999999999u,
                              10000000000000000000u, kMaxId - 1, kMaxId};

TEST(WrittenLines, NumberedRecordsAndTheirEventLinesAreReadFastAsParsed) {
  struct Shape {
    std::string record;  // as pushed, before the queue numbers it
    Read read;           // of every line written for it
  };
  const std::vector<Shape> shapes = {
      {R"({})", Read::Whole},
      {R"({"task":"build","blocking":true})", Read::Whole},
      {R"({"s":"é\"\\\n","f":1.5,"a":[null,true,-3],"o":{"k":{}}})", Read::Whole},
      {R"({"id":"own","x":1})", Read::Whole},            // numbered in place, where it leads
      {R"({"event":"own","n":1})", Read::Whole},         // an event line drops the record's own
      {R"({"x":{"id":1}})", Read::Head},                 // a nested `id` key
      {R"({"note":"id"})", Read::Head},                  // the key's text as a value
      {R"({"x":1,"id":"own"})", Read::None},             // numbered in place, behind another key
  };
  const auto q = QueueName::literal("q");
  for (const Shape& shape : shapes) {
    for (std::uint64_t id : kIds) {
      SCOPED_TRACE(shape.record + " numbered " + std::to_string(id));
      auto numbered = record_with_id(q, js(shape.record), id);
      ASSERT_TRUE(numbered);
      // A numbered plain queue's line, as `RawQueue::push` appends it.
      expect_read(json::to_compact(*numbered), shape.read);
      // The lines of a queue with state: the record queued, then each event
      // of it, with the record as the state holds it.
      for (QueueEvent event : kQueueEvents) expect_read(event_record(event, *numbered), shape.read);
      for (bool flag : {true, false}) {
        json::Value flagged = set_abandoned_flag(RecordConversion(), *numbered, flag);
        expect_read(event_record(flag ? QueueEvent::Abandoned : QueueEvent::Attended, flagged), shape.read);
      }
    }
  }
}

TEST(WrittenLines, PlainRecordsAreReadFastOnlyWhenTheirOwnIdLeads) {
  struct Plain {
    std::string record;
    Read read;
  };
  const std::vector<Plain> records = {
      {R"({"id":5,"a":1})", Read::Whole},
      {R"({"id":18446744073709551615})", Read::Whole},
      {R"({"id":0})", Read::Whole},
      {R"({"a":1})", Read::None},      // no id
      {R"({"id":-1})", Read::None},    // negative
      {R"({"id":1.5})", Read::None},   // not an integer
      {R"({"id":"5"})", Read::None},
      {R"({"id":null})", Read::None},
      {R"({"a":1,"id":5})", Read::None},  // not first
      {R"([1,2])", Read::None},
      {R"("id")", Read::None},
      {R"(5)", Read::None},
  };
  // A plain queue's line, as `RawQueue::push` appends it.
  for (const Plain& plain : records) expect_read(json::to_compact(js(plain.record)), plain.read);
}

// The lines the operations of a queue with state (numbering near the largest
// id) and of a numbered plain queue append, every record numbered by them.
TEST(WrittenLines, EveryLineTheQueueOperationsAppendIsReadFast) {
  auto transport = std::make_shared<transport::MemoryTransport>(Env::system());
  DeclaredQueue declared = make_declared("q", Policy{.hold_pending = true, .projection = "q.state"});
  declared.answers = QueueName::literal("answers");
  RawQueue queue(std::move(declared), transport, nullptr);
  // A record of its own near the end of the ids, so the queue numbers on
  // from there; abandoned, so the claim passes it over.
  ASSERT_TRUE(transport->append(queue.name(), R"({"id":18446744073709551610,"abandoned":true})"));
  for (const char* record : {R"({"q":"first","blocking":true})", R"({})", R"({"event":"own","s":"é"})"}) {
    ASSERT_TRUE(queue.push(js(record)));
  }
  auto claimed = queue.claim(transport::ConsumerName::DEFAULT);
  ASSERT_TRUE(claimed && *claimed);
  ASSERT_TRUE(queue.set_abandoned(18446744073709551612u, true).value());
  ASSERT_TRUE(queue.set_abandoned(18446744073709551612u, false).value());
  auto reply = transport->append(QueueName::literal("answers"), R"({"a":1})");
  ASSERT_TRUE(reply);
  ASSERT_TRUE(queue.answer_pending(18446744073709551611u, *reply).value());

  std::vector<std::string> lines = log_lines(*transport, queue.name());
  ASSERT_EQ(lines.size(), 8u);
  lines.erase(lines.begin());  // the record of its own

  DeclaredQueue plain = make_declared("n", Policy{.state = false});
  plain.numbered = true;
  RawQueue numbered(std::move(plain), transport, nullptr);
  for (const char* record : {R"({"a":1})", R"({})", R"({"id":"own","b":[1]})"}) {
    ASSERT_TRUE(numbered.push(js(record)));
  }
  for (const std::string& line : log_lines(*transport, numbered.name())) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  for (const std::string& line : lines) expect_read(line, Read::Whole);
}

}  // namespace
}  // namespace qm::queue
