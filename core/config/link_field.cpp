// Reading a schema link from an item of `schemas`.
#include "core/config/link_field.h"

namespace qm::record {

Result<link::SchemaLink> Traits<link::SchemaLink>::read(const Node& node) {
  Result<std::string> text = Traits<std::string>::read(node);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = link::SchemaLink::parse(*text);
  if (!parsed) return std::unexpected(node.custom(parsed.error().message()));
  return std::move(*parsed);
}

}  // namespace qm::record
