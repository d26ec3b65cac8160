/*
 * Reads a schema id from a record node: a node without string text is a type error, and a parse
 * refusal becomes a custom error with its full message.
 */
#include "core/schema/schema_id_traits.h"

namespace qm::record {

Result<schema::SchemaId> Traits<schema::SchemaId>::read(const Node& node) {
  std::optional<std::string_view> text = node.string_text();
  if (!text) return std::unexpected(node.invalid_type("a string"));
  auto id = schema::SchemaId::parse(*text);
  if (!id) return std::unexpected(node.custom(id.error().message()));
  return std::move(*id);
}

}  // namespace qm::record
