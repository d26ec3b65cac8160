#include "agent/channel/records.h"

#include <fmt/format.h>

#include "platform/record/record.h"
#include "platform/text/quote.h"

namespace qm::agent {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_correlation_token(std::string_view text) {
  if (text.empty() || text.size() > 128 || !is_ascii_alnum(text.front())) return false;
  for (char c : text)
    if (!is_ascii_alnum(c) && c != '.' && c != '_' && c != ':' && c != '-') return false;
  return true;
}

json::Value surface_schema_document() { return record::json_schema<Surface>(); }
json::Value queued_reply_schema_document() { return record::json_schema<QueuedReply>(); }
json::Value queued_commands_schema_document() { return record::json_schema<QueuedCommands>(); }
json::Value command_outcome_schema_document() { return record::json_schema<CommandOutcome>(); }

}  // namespace qm::agent

namespace qm::record {
namespace {

json::Value any_value_list_schema() { return json::Object{{"type", "array"}, {"items", true}}; }

}  // namespace

Result<agent::Asker> Codec<agent::Asker>::read(const Node& node) {
  Result<std::string> text = Codec<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  return agent::Asker{std::move(*text)};
}

json::Value Codec<agent::Asker>::definition(SchemaGen&) {
  return json::Object{
      {"type", "string"},
      {"description",
       "One asker's name: the word by which two listeners are one side.\n\n"
       "A listener is something an asker rents, never the asker itself: an asker may\n"
       "raise a question through one listener and wait for its answer through a\n"
       "succession of them. Two listeners carrying the same asker are one asker, and\n"
       "the later takes back over what the earlier left ([`RawQueue::attend`]).\n\n"
       "Compared for equality and never parsed. The two values that are not\n"
       "identities are refused where a name enters: a **blank** one, which every\n"
       "listener carrying it would match, and one that is **not Unicode**, which\n"
       "collapses onto every other such value when read as text."}};
}

Result<agent::Correlation> Codec<agent::Correlation>::read(const Node& node) {
  Result<std::string> text = Codec<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!agent::is_correlation_token(*text))
    return std::unexpected(node.custom(fmt::format(
        "{} is not a correlation: 1 to 128 ASCII letters, digits, `.`, `_`, `:` and `-`, starting with a letter or "
        "digit",
        text::quoted_form(*text))));
  return agent::Correlation{std::move(*text)};
}

json::Value Codec<agent::Correlation>::definition(SchemaGen&) {
  return json::Object{{"type", "string"},
                      {"pattern", "^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$"},
                      {"description", "Which question a reply answers: the token the bus minted when it was asked."}};
}

Result<agent::Author> Codec<agent::Author>::read(const Node& node) {
  Result<std::string> text = Codec<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  return agent::Author{std::move(*text)};
}

json::Value Codec<agent::Author>::definition(SchemaGen&) {
  return json::Object{{"type", "string"}, {"description", "Who wrote a record: an open word."}};
}

Result<agent::CommandList> Codec<agent::CommandList>::read(const Node& node) {
  RecordError error;
  const json::Array* items = array_of(node, "a sequence", error);
  if (!items) return std::unexpected(std::move(error));
  agent::CommandList out;
  out.items.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) out.items.push_back(*Codec<json::Value>::read(node.element(i)));
  return out;
}

json::Value Codec<agent::CommandList>::schema(SchemaGen&) { return any_value_list_schema(); }

Result<agent::CommandObjects> Codec<agent::CommandObjects>::read(const Node& node) {
  Result<std::vector<json::Object>> items = Codec<std::vector<json::Object>>::read(node);
  if (!items) return std::unexpected(std::move(items.error()));
  return agent::CommandObjects{std::move(*items)};
}

json::Value Codec<agent::CommandObjects>::write(const agent::CommandObjects& c) {
  json::Array out;
  out.reserve(c.items.size());
  for (const json::Object& command : c.items) out.push_back(json::Value(command));
  return json::Value(std::move(out));
}

json::Value Codec<agent::CommandObjects>::schema(SchemaGen&) { return any_value_list_schema(); }

}  // namespace qm::record
