/*
 * Supplies the schema documents of the queue records and the hand-written readers, writers and
 * schemas of the three wrapper types used inside them. The record descriptions reach these through
 * `Traits`, so a wrapper's reader decides what a whole record accepts. The two command wrappers
 * share one schema but not one reader: one takes any element, the other only objects.
 */
#include "agent/channel/records.h"

#include "platform/record/record.h"

namespace qm::agent {

json::Value surface_schema_document() { return record::json_schema<Surface>(); }
json::Value queued_reply_schema_document() { return record::json_schema<QueuedReply>(); }
json::Value queued_commands_schema_document() { return record::json_schema<QueuedCommands>(); }
json::Value command_outcome_schema_document() { return record::json_schema<CommandOutcome>(); }

}  // namespace qm::agent

namespace qm::record {
namespace {

json::Value any_value_list_schema() { return json::Object{{"type", "array"}, {"items", true}}; }

}  // namespace

Result<agent::Author> Traits<agent::Author>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  // The string reader's error is passed on unchanged, so a bad author reads as any other bad
  // string would.
  if (!text) return std::unexpected(std::move(text.error()));
  return agent::Author{std::move(*text)};
}

json::Value Traits<agent::Author>::definition(SchemaGen&) {
  return json::Object{{"type", "string"}, {"description", "Who wrote a record: an open word."}};
}

Result<agent::CommandList> Traits<agent::CommandList>::read(const Node& node) {
  RecordError error;
  // A null pointer means the node is no array, and `error` then holds the reason.
  const json::Array* items = array_of(node, "a sequence", error);
  if (!items) return std::unexpected(std::move(error));
  agent::CommandList out;
  out.items.reserve(items->size());
  // The result is dereferenced unchecked, which relies on the reader of `json::Value` accepting
  // every element.
  for (std::size_t i = 0; i < items->size(); ++i) out.items.push_back(*Traits<json::Value>::read(node.element(i)));
  return out;
}

json::Value Traits<agent::CommandList>::schema(SchemaGen&) { return any_value_list_schema(); }

Result<agent::CommandObjects> Traits<agent::CommandObjects>::read(const Node& node) {
  // Reading each element as an object is what refuses `["drop"]` with "expected a map";
  // `CommandList` would keep that same element.
  Result<std::vector<json::Object>> items = Traits<std::vector<json::Object>>::read(node);
  if (!items) return std::unexpected(std::move(items.error()));
  return agent::CommandObjects{std::move(*items)};
}

json::Value Traits<agent::CommandObjects>::write(const agent::CommandObjects& c) {
  json::Array out;
  out.reserve(c.items.size());
  for (const json::Object& command : c.items) out.push_back(json::Value(command));
  return json::Value(std::move(out));
}

json::Value Traits<agent::CommandObjects>::schema(SchemaGen&) { return any_value_list_schema(); }

}  // namespace qm::record
