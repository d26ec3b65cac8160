// Numbering a queue's records, their flags, and folding the abandoned flag of
// one id.
#include "core/queue/records.h"

namespace qm::queue {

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

bool is_flag_true(const json::Value& record, std::string_view key) {
  const json::Value* value = record.find(key);
  return value != nullptr && value->is_bool() && value->as_bool();
}

// Clears `from_start`, so flag_known() waits for a line that sets the flag outright. A late fold
// that met only `attended` has `abandoned` false but does not yet know it.
AbandonedFold AbandonedFold::after_start(std::uint64_t id, bool clean_before) {
  AbandonedFold fold(id);
  fold.from_start = false;
  fold.clean_before = clean_before;
  return fold;
}

void AbandonedFold::fold(std::string_view line, const RecordConversion& conversion) {
  // Passing the sieve proves nothing; the parse and the comparison of ids below still decide.
  if (!sieve_.may_hold(line, conversion)) return;
  std::optional<QueueLine> parsed = parse_queue_event(line, conversion);
  if (!parsed || parsed->id != id) return;
  if (!parsed->event || *parsed->event == QueueEvent::Queued) {
    const json::Value* own = parsed->record.find("abandoned");
    abandoned = own != nullptr && own->is_bool() && own->as_bool();
    met_question = true;
    // Only the first such line supplies the question, while later ones still reset the flag. The
    // move comes last because `own` points into the record.
    if (!question) question = std::move(parsed->record);
  } else if (*parsed->event == QueueEvent::Abandoned) {
    abandoned = true;
  } else if (*parsed->event == QueueEvent::Attended) {
    abandoned = false;
  }
}

QueueResult<json::Value> record_with_id(const transport::QueueName& queue, json::Value record, std::uint64_t id) {
  json::Object* object = record.if_object();
  if (object == nullptr) return std::unexpected(QueueError::NotAnObject{queue, json_kind_word(record)});
  if (json::Value* existing = object->find("id")) {
    *existing = json::Value(id);
    // Replaced in place to keep the key order: {"x":1,"id":"text"} with 4 becomes {"x":1,"id":4}.
    return record;
  }
  // Putting `id` first means building a new object: {"x":1} with 3 becomes {"id":3,"x":1}. The
  // members are moved out of the old one.
  json::Object numbered;
  numbered.reserve(object->size() + 1);
  numbered.push_back("id", json::Value(id));
  for (json::Member& member : *object) numbered.push_back(std::move(member.key), std::move(member.value));
  return json::Value(std::move(numbered));
}

json::Value set_abandoned_flag(const RecordConversion& conversion, json::Value record, bool flag) {
  if (!record.is_object()) return record;
  // Removing the key first prevents a duplicate: {"abandoned":false,"a":1} with `flag` becomes
  // {"a":1,"abandoned":true}.
  auto [old, rest] = split_key(record.as_object(), "abandoned");
  if (flag) rest.push_back("abandoned", json::Value(true));
  auto converted = conversion(json::Value(std::move(rest)));
  if (!converted) return record;
  return std::move(*converted);
}

}  // namespace qm::queue
