#include "core/schema/json_value_schema.h"

namespace qm::schema {

SchemaId json_value_schema_id() { return SchemaId::literal("quillmere", "json-value", 1); }

json::Value json_value_schema_document() {
  // What the generator gives for "any value": the always-true schema as an
  // object, titled, with the dialect and no definitions.
  return json::Object{{"title", "AnyValue"}, {"$schema", "https://json-schema.org/draft/2020-12/schema"}};
}

std::expected<void, RegistryError> register_json_value_schema(SchemaRegistry& registry) {
  return registry.register_schema(json_value_schema_id(), json_value_schema_document());
}

}  // namespace qm::schema
