// Reading and writing the lines of a queue's log.
#include "core/queue/records.h"

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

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

std::string_view json_kind_word(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null: return "null";
    case json::Kind::Bool: return "a boolean";
    case json::Kind::Unsigned:
    case json::Kind::Negative:
    case json::Kind::Float: return "a number";
    case json::Kind::String: return "a string";
    case json::Kind::Array: return "an array";
    case json::Kind::Object: return "an object";
  }
  return "null";
}

std::pair<std::optional<json::Value>, json::Object> split_key(json::Object object, std::string_view key) {
  std::optional<json::Value> taken;
  json::Object rest;
  rest.reserve(object.size());
  for (json::Member& member : object) {
    if (!taken && member.key == key) {
      taken = std::move(member.value);
    } else if (member.key != key) {
      rest.push_back(std::move(member.key), std::move(member.value));
    }
  }
  return {std::move(taken), std::move(rest)};
}

bool is_flag_true(const json::Value& record, std::string_view key) {
  const json::Value* value = record.find(key);
  return value != nullptr && value->is_bool() && value->as_bool();
}

std::optional<QueueLine> parse_queue_event(std::string_view line, const RecordConversion& conversion) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<QueueEvent> event;
  json::Value record;
  if (parsed->as_object().contains("event")) {
    auto [word, rest] = split_key(std::move(parsed->as_object()), "event");
    if (!word->is_null()) {
      if (!word->is_string()) return std::nullopt;
      event = event_from_word(word->as_string());
      if (!event) return std::nullopt;
    }
    record = json::Value(std::move(rest));
  } else {
    record = std::move(*parsed);
  }
  if (!conversion.is_identity()) {
    auto converted = conversion(std::move(record));
    if (!converted || !converted->is_object()) return std::nullopt;
    record = std::move(*converted);
  }
  std::optional<std::uint64_t> id = record_id(record);
  if (!id) return std::nullopt;
  return QueueLine{event, std::move(record), *id};
}

AbandonedFold AbandonedFold::after_start(std::uint64_t id, bool clean_before) {
  AbandonedFold fold(id);
  fold.from_start = false;
  fold.clean_before = clean_before;
  return fold;
}

void AbandonedFold::fold(std::string_view line, const RecordConversion& conversion) {
  // A conversion may give a record another id than its line holds.
  if (conversion.is_identity() && !sieve_.may_hold(line)) return;
  std::optional<QueueLine> parsed = parse_queue_event(line, conversion);
  if (!parsed || parsed->id != id) return;
  if (!parsed->event || *parsed->event == QueueEvent::Queued) {
    const json::Value* own = parsed->record.find("abandoned");
    abandoned = own != nullptr && own->is_bool() && own->as_bool();
    met_question = true;
    if (!question) question = std::move(parsed->record);
  } else if (*parsed->event == QueueEvent::Abandoned) {
    abandoned = true;
  } else if (*parsed->event == QueueEvent::Attended) {
    abandoned = false;
  }
}

std::string event_record(QueueEvent event, const json::Value& record) {
  json::Object line;
  line.push_back("event", json::Value(event_word(event)));
  if (const json::Object* object = record.if_object()) {
    line.reserve(object->size() + 1);
    for (const json::Member& member : *object) {
      if (member.key != "event") line.push_back(member.key, member.value);
    }
  }
  return json::to_compact(json::Value(std::move(line)));
}

QueueResult<json::Value> record_with_id(const transport::QueueName& queue, json::Value record, std::uint64_t id) {
  json::Object* object = record.if_object();
  if (object == nullptr) return std::unexpected(QueueError::NotAnObject{queue, json_kind_word(record)});
  if (json::Value* existing = object->find("id")) {
    *existing = json::Value(id);
    return record;
  }
  json::Object numbered;
  numbered.reserve(object->size() + 1);
  numbered.push_back("id", json::Value(id));
  for (json::Member& member : *object) numbered.push_back(std::move(member.key), std::move(member.value));
  return json::Value(std::move(numbered));
}

}  // namespace qm::queue

namespace qm::queue {

json::Value set_abandoned_flag(const RecordConversion& conversion, json::Value record, bool flag) {
  if (!record.is_object()) return record;
  auto [old, rest] = split_key(record.as_object(), "abandoned");
  if (flag) rest.push_back("abandoned", json::Value(true));
  auto converted = conversion(json::Value(std::move(rest)));
  if (!converted) return record;
  return std::move(*converted);
}

}  // namespace qm::queue
