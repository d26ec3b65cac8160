// The generator's fixed forms: references, nullable wrappers, descriptions
// and the root keys.
#include "platform/record/schema.h"

namespace qm::record {

// Builds the parts of a schema that do not depend on a C++ type, taking and returning schemas by
// value. The one shared state is defs_, which reference() fills while a body is being built, so
// root() has to run after that body is complete or definitions entered later are missing from the
// document.
json::Value SchemaGen::ref(std::string_view name) {
  return json::Object{{"$ref", "#/$defs/" + std::string(name)}};
}

json::Value SchemaGen::nullable(json::Value schema) {
  if (json::Object* o = schema.if_object()) {
    if (o->empty()) return schema;  // already admits every value
    json::Value* type = o->find("type");
    // A $ref is wrapped whole: a type widened beside it would still leave the referenced
    // definition refusing null.
    if (type && type->is_string() && !o->contains("$ref")) {
      *type = json::Array{json::Value(type->as_string()), json::Value("null")};
      return schema;
    }
  }
  return json::Object{{"anyOf", json::Array{std::move(schema), json::Object{{"type", "null"}}}}};
}

json::Value SchemaGen::describe(json::Value schema, std::string_view description, const json::Value* default_value) {
  if (!schema.is_object()) schema = json::Object{};  // `true`: every value
  json::Object& o = schema.as_object();
  if (!description.empty()) o.set("description", json::Value(description));
  if (default_value) o.set("default", *default_value);
  return schema;
}

json::Value SchemaGen::root(json::Value schema, std::string_view title) {
  if (!schema.is_object()) schema = json::Object{};
  json::Object& o = schema.as_object();
  if (!title.empty() && !o.contains("title")) o.push_back("title", json::Value(title));
  o.set("$schema", json::Value(kSchemaDialect));
  if (!defs_.empty()) o.set("$defs", json::Value(defs_));
  return schema;
}

}  // namespace qm::record
