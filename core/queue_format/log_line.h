// The lines of a queue's log as this program writes and reads them: the
// event words that say what happened to an earlier record, building the line
// of an event (`event_record`), reading one line (`parse_queue_event`)
// through the record conversion every open queue applies to what it reads
// back, and a record's `id`. docs/formats.md describes the lines.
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

// The value of `key` (or none) and the object without it, the other keys in
// their order.
std::pair<std::optional<json::Value>, json::Object> split_key(json::Object object, std::string_view key);

}  // namespace qm::queue
