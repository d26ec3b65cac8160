// The built-in schema `quillmere.json-value@1`, which every JSON value satisfies.
#pragma once

#include <expected>

#include "core/schema/registry.h"

namespace qm::schema {

// The id `quillmere.json-value@1`.
SchemaId json_value_schema_id();

// {"title": "AnyValue", "$schema": <the 2020-12 meta-schema identifier>}
json::Value json_value_schema_document();

// Registers the document under its id; an equal one already there is kept.
std::expected<void, RegistryError> register_json_value_schema(SchemaRegistry& registry);

}  // namespace qm::schema
