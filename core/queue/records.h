// The lines of a queue's log: the event words that say what happened to an
// earlier record, reading one line (`parse_queue_event`), building the line
// of an event (`event_record`), numbering a record (`record_with_id`), and the
// record conversion every open queue applies to what it reads back.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/log_scan/sieve.h"
#include "core/queue/error.h"
#include "core/transport/names.h"
#include "platform/json/value.h"

namespace qm::queue {

// In their fixed order.
enum class QueueEvent { Queued, Claimed, Answered, Abandoned, Attended };

inline constexpr std::array<QueueEvent, 5> kQueueEvents = {QueueEvent::Queued, QueueEvent::Claimed,
                                                           QueueEvent::Answered, QueueEvent::Abandoned,
                                                           QueueEvent::Attended};

// "queued", "claimed", "answered", "abandoned", "attended".
std::string_view event_word(QueueEvent event);
// The event a word names exactly (lower case), or none.
std::optional<QueueEvent> event_from_word(std::string_view word);

// A function from a JSON value to a JSON value or a refusal text, applied to
// every record a queue reads back. The default is the identity, which never
// refuses and costs nothing.
class RecordConversion {
 public:
  using Function = std::function<std::expected<json::Value, std::string>(json::Value)>;

  RecordConversion() = default;
  explicit RecordConversion(Function f) : function_(std::make_shared<const Function>(std::move(f))) {}

  std::expected<json::Value, std::string> operator()(json::Value value) const {
    if (!function_) return value;
    return (*function_)(std::move(value));
  }
  bool is_identity() const { return function_ == nullptr; }

 private:
  std::shared_ptr<const Function> function_;  // null: the identity
};

// One log line read as a record of the queue: its event (none for a plain
// record) and the object without its `event` key, which holds an integer
// `id` from 0 to the largest unsigned 64-bit value.
struct QueueLine {
  std::optional<QueueEvent> event;
  json::Value record;
  std::uint64_t id = 0;
};

// Nothing when the line is not JSON, not an object, has an `event` that is
// neither null nor one of the five words, is refused by the conversion or
// lacks such an `id`.
std::optional<QueueLine> parse_queue_event(std::string_view line, const RecordConversion& conversion);

// The compact line of an event: `event` with its word first, then every key
// of the record but a key `event` of its own (so a later load folds the event
// the line was written for); a record that is not an object gives the object
// with `event` alone.
std::string event_record(QueueEvent event, const json::Value& record);

// The record's `id` when the record is an object and `id` is a non-negative
// integer written without fraction or exponent.
std::optional<std::uint64_t> record_id(const json::Value& record);

// "null", "a boolean", "a number", "a string", "an array" or "an object".
std::string_view json_kind_word(const json::Value& value);

// The record as an object whose `id` is `id`: in place of an existing `id`,
// else as its first key. NotAnObject for any other value.
QueueResult<json::Value> record_with_id(const transport::QueueName& queue, json::Value record, std::uint64_t id);

// The value of `key` (or none) and the object without it, the other keys in
// their order.
std::pair<std::optional<json::Value>, json::Object> split_key(json::Object object, std::string_view key);

// The record with `abandoned` taken out and, when `flag`, put back as true at
// the end; passed through the conversion (a refusal keeps the record as it
// was). A value that is not an object comes back unchanged.
json::Value set_abandoned_flag(const RecordConversion& conversion, json::Value record, bool flag);

// Whether the value is an object whose `key` holds the JSON value true.
bool is_flag_true(const json::Value& record, std::string_view key);

// The abandoned flag of the record with one id as a log's lines leave it,
// folded a line at a time: a `queued` or plain line of the id sets it to the
// record's own `abandoned` when that is a boolean and clears it otherwise,
// `abandoned` sets it, `attended` clears it, other lines leave it. Beside it,
// the record of the first `queued` or plain line of the id: the question's
// own record.
//
// A fold that begins at the log's start ends with both as the whole log
// leaves them. One that begins later knows the flag once it has met a
// `queued` or plain line of the id (that line sets it whatever came before),
// and the question's record too when no line before its beginning could be
// a record of the id.
struct AbandonedFold {
  explicit AbandonedFold(std::uint64_t id) : id(id), sieve_(id) {}
  // A fold that begins after the log's start; `clean_before`: no line
  // before the beginning is a record of the id.
  static AbandonedFold after_start(std::uint64_t id, bool clean_before);

  std::uint64_t id = 0;
  bool abandoned = false;
  std::optional<json::Value> question;
  bool from_start = true;
  bool clean_before = false;
  bool met_question = false;  // a `queued` or plain line of the id was folded

  // Lines that cannot hold the id (judged on their bytes when the conversion
  // is the identity) are passed over without parsing.
  void fold(std::string_view line, const RecordConversion& conversion);
  bool flag_known() const { return from_start || met_question; }
  bool whole() const { return from_start || (clean_before && met_question); }

 private:
  UnsignedSieve sieve_;
};

}  // namespace qm::queue
