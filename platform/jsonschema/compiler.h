// Compiles a schema document into its node table: finds the schema resources
// (`$id`) and anchors, resolves every reference inside the document or to the
// built-in 2020-12 meta-schemas (nothing else is ever fetched), compiles each
// `pattern`, and copies out what validation needs.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "platform/json/value.h"
#include "platform/jsonschema/compiled_schema.h"

namespace qm::jsonschema {

// Compiles without the meta-schema check (the caller did it, or the document
// is one of the built-in meta-schemas). The message says why a document is
// refused.
std::expected<CompiledSchema, std::string> compile_document(const json::Value& document);

// Why a schema's `$schema` is refused (not a string, or not the 2020-12
// dialect), or nothing when it is absent or names 2020-12. `location` is
// where the schema stands, for the message.
std::optional<std::string> dialect_refusal(const json::Value& schema, const std::string& location);

}  // namespace qm::jsonschema
