// The JSON Schema generator (dialect 2020-12): a named type is written once
// under the root's `$defs`, entered at its first reference (before its own
// references are followed, so `$defs` lists definitions in order of first
// reference) and referred to as {"$ref": "#/$defs/<name>"}.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/value.h"

namespace qm::record {

template <class T>
struct Traits;
class SchemaGen;

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// A type whose schema is a named definition: its Traits have `schema_name()`
// and `definition(SchemaGen&)`.
template <class T>
concept NamedSchema = requires(SchemaGen& gen) {
  { Traits<T>::schema_name() } -> std::convertible_to<std::string_view>;
  { Traits<T>::definition(gen) } -> std::same_as<json::Value>;
};

class SchemaGen {
 public:
  // The schema written where a value of T stands: a reference for a named
  // type, the type's inline schema otherwise.
  template <class T>
  json::Value schema_for() {
    if constexpr (NamedSchema<T>) {
      return reference(Traits<T>::schema_name(), [](SchemaGen& gen) { return Traits<T>::definition(gen); });
    } else {
      return Traits<T>::schema(*this);
    }
  }

  // A named type's own schema (never a reference), as the root of its
  // document uses it; T's inline schema for other types.
  template <class T>
  json::Value definition_of() {
    if constexpr (NamedSchema<T>) return Traits<T>::definition(*this);
    else return Traits<T>::schema(*this);
  }

  // {"$ref": "#/$defs/<name>"}, entering `name` in `$defs` the first time
  // with the schema `build(*this)` gives.
  template <class Build>
  json::Value reference(std::string_view name, Build&& build) {
    if (!defs_.contains(name)) {
      defs_.push_back(std::string(name), json::Value());  // keeps its place while `build` enters others
      json::Value definition = std::forward<Build>(build)(*this);
      *defs_.find(name) = std::move(definition);
    }
    return ref(name);
  }

  static json::Value ref(std::string_view name);
  // `schema` admitting null as well: a single `type` becomes [type, "null"],
  // anything else an `anyOf` of it and {"type": "null"}.
  static json::Value nullable(json::Value schema);
  // Appends `description` (when not empty) and then `default` (when given)
  // to a schema; an empty schema object stays an object.
  static json::Value describe(json::Value schema, std::string_view description,
                              const json::Value* default_value = nullptr);

  // The root document: `schema`'s keys, then `title` (when absent),
  // `$schema` and `$defs` (when any definitions were entered).
  json::Value root(json::Value schema, std::string_view title);

  const json::Object& definitions() const { return defs_; }

 private:
  json::Object defs_;
};

// The whole document of T: its definition at the root, titled with its name.
template <class T>
json::Value json_schema() {
  SchemaGen gen;
  json::Value body = gen.definition_of<T>();
  std::string_view title;
  if constexpr (NamedSchema<T>) title = Traits<T>::schema_name();
  return gen.root(std::move(body), title);
}

}  // namespace qm::record
