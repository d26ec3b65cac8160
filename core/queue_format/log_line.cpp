// Reading and writing the lines of a queue's log.
#include "core/queue_format/log_line.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

// Turns log lines into events with their records, and back. Reading parses the line, takes `event`
// off, looks its word up, passes the rest through the conversion and takes the id last; a failure
// at any of these steps gives nothing. Writing puts the event's word in front of a copy of the
// record's other keys. No state is kept between calls.
std::string_view event_word(QueueEvent event) {
  switch (event) {
    case QueueEvent::Queued: return "queued";
    case QueueEvent::Claimed: return "claimed";
    case QueueEvent::Answered: return "answered";
    case QueueEvent::Abandoned: return "abandoned";
    case QueueEvent::Attended: return "attended";
  }
  return "queued";
}

std::optional<QueueEvent> event_from_word(std::string_view word) {
  // Compares against `event_word`, so both directions share one spelling; an event absent from
  // `kQueueEvents` would never be found.
  for (QueueEvent event : kQueueEvents) {
    if (event_word(event) == word) return event;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> record_id(const json::Value& record) {
  const json::Value* id = record.find("id");
  if (id == nullptr || !id->is_unsigned()) return std::nullopt;
  return id->as_unsigned();
}

std::pair<std::optional<json::Value>, json::Object> split_key(json::Object object, std::string_view key) {
  std::optional<json::Value> taken;
  json::Object rest;
  rest.reserve(object.size());
  for (json::Member& member : object) {
    // The first match is taken and a repeated key falls through both branches: splitting `a` from
    // a:1, b:2, a:3 gives 1 and b:2.
    if (!taken && member.key == key) {
      taken = std::move(member.value);
    } else if (member.key != key) {
      rest.push_back(std::move(member.key), std::move(member.value));
    }
  }
  return {std::move(taken), std::move(rest)};
}

std::optional<QueueLine> parse_queue_event(std::string_view line, const RecordConversion& conversion) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<QueueEvent> event;
  json::Value record;
  if (parsed->as_object().contains("event")) {
    auto [word, rest] = split_key(std::move(parsed->as_object()), "event");
    // A null `event` reads as a plain record, yet the key is still gone from it.
    if (!word->is_null()) {
      if (!word->is_string()) return std::nullopt;
      event = event_from_word(word->as_string());
      if (!event) return std::nullopt;
    }
    record = json::Value(std::move(rest));
  } else {
    record = std::move(*parsed);
  }
  // The conversion sees the record without `event`, and the id is read from its result, so it may
  // add or change the id.
  if (!conversion.is_identity()) {
    auto converted = conversion(std::move(record));
    if (!converted || !converted->is_object()) return std::nullopt;
    record = std::move(*converted);
  }
  std::optional<std::uint64_t> id = record_id(record);
  if (!id) return std::nullopt;
  return QueueLine{event, std::move(record), *id};
}

std::string event_record(QueueEvent event, const json::Value& record) {
  json::Object line;
  line.push_back("event", json::Value(event_word(event)));
  if (const json::Object* object = record.if_object()) {
    line.reserve(object->size() + 1);
    for (const json::Member& member : *object) {
      // The record's own `event` would otherwise stand in the line a second time, beside the word
      // written first.
      if (member.key != "event") line.push_back(member.key, member.value);
    }
  }
  return json::to_compact(json::Value(std::move(line)));
}

}  // namespace qm::queue
