// Refusal reasons and the ConfiguredAuthor schema.
#include "core/config/author_config.h"

#include "platform/record/schema.h"
#include "platform/text/unicode.h"

namespace qm::config {

// Turns a configuration text into a refusal reason, and defines the JSON Schema for author names
// from which record::json_schema makes the whole document.
json::Value configured_author_schema() { return record::json_schema<ConfiguredAuthor>(); }

}  // namespace qm::config

namespace qm::record {

Result<config::RefusalReason> Traits<config::RefusalReason>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  // A reason of spaces only, such as `'  '`, is refused; other text keeps its spacing.
  if (text::is_blank(*text)) return std::unexpected(node.custom("a refusal reason must be non-empty text"));
  return config::RefusalReason{std::move(*text)};
}

json::Value Traits<config::ConfiguredAuthor>::definition(SchemaGen&) {
  // One letter and up to 63 more characters give the limit of 64.
  return json::Object{{"type", "string"}, {"pattern", "^[a-z][a-z0-9-]{0,63}$"}};
}

}  // namespace qm::record
