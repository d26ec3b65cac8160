/*
 * Reads and writes the registry document. Both readers meet in one helper, which checks the length
 * of an array form and then lets the record reader fill the struct as `describe` lays it out. The
 * text reader also keeps places in the text and looks for content after the document.
 */
#include "core/schema/registry_document.h"

#include "core/schema/schema_id_traits.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"

namespace qm::schema {

auto describe(record::Tag<RegistryDocument>) {
  using namespace record;
  return record_type<RegistryDocument>(
             "RegistryDocument", "One schema as a registry directory stores it and a bundle lists it.",
             field("id", &RegistryDocument::id, "The schema's id, `<namespace>.<name>@<version>`."),
             field("schema", &RegistryDocument::schema, "The JSON Schema document registered under the id."))
      .read_positional();
}

namespace {

// The array form holds exactly the two values; a longer one is refused with
// the same expectation as a shorter one.
std::optional<record::RecordError> check_array_length(const record::Node& node) {
  const json::Array* items = node.value().if_array();
  // Objects and scalars pass here too; the record reader judges them, so `5` is refused there for
  // its type.
  if (items == nullptr || items->size() == 2) return std::nullopt;
  return node.invalid_length(items->size(), "struct RegistryDocument with 2 elements");
}

std::expected<RegistryDocument, std::string> read_node(const record::Node& node) {
  if (auto refused = check_array_length(node)) return std::unexpected(refused->message());
  auto document = record::read_node<RegistryDocument>(node);
  if (!document) return std::unexpected(document.error().message());
  return std::move(*document);
}

}  // namespace

std::expected<RegistryDocument, std::string> read_registry_document(const json::Value& value) {
  return read_node(record::Node::root(value));
}

std::expected<RegistryDocument, std::string> read_registry_document_text(std::string_view text) {
  auto located = record::locate_json_text(text);
  if (!located) return std::unexpected(located.error().message());
  auto document = read_node(record::Node::root(located->doc));
  // Trailing text is reported only when the document itself reads well; otherwise the document's
  // own error stands.
  if (document && located->trailing) return std::unexpected(located->trailing->message());
  return document;
}

std::string write_registry_document_text(const SchemaId& id, const json::Value& schema) {
  // The id is written from its parsed form, so one given as `billing.invoice@01` is stored as
  // `billing.invoice@1`.
  std::string out = json::to_pretty(json::Object{{"id", id.to_string()}, {"schema", schema}});
  out.push_back('\n');
  return out;
}

}  // namespace qm::schema
