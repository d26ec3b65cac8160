// The registry document {`id`, `schema`}: one schema as a registry directory
// stores it and a bundle lists it. Read from an object or a two-element array.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/schema/schema_id.h"
#include "platform/json/value.h"

namespace qm::schema {

struct RegistryDocument {
  SchemaId id;
  json::Value schema;
};

// Reads a document already parsed into a value; the message has no position.
std::expected<RegistryDocument, std::string> read_registry_document(const json::Value& value);

// Reads JSON text holding exactly one document; messages end with
// " at line L column C" where the reader knows the place.
std::expected<RegistryDocument, std::string> read_registry_document_text(std::string_view text);

// The document as `schema register` writes it: pretty, `id` then `schema`, "\n".
std::string write_registry_document_text(const SchemaId& id, const json::Value& schema);

}  // namespace qm::schema
