// The JSON Schema 2020-12 validator: a schema document is checked against the
// 2020-12 meta-schema and compiled once into a tree that validation walks
// without looking at the document again. A compiled validator is immutable and
// may be used any number of times (from several threads too).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/json/value.h"

namespace qm::jsonschema {

// The first failure of an instance: where it stands and why it fails.
struct ValidationError {
  std::string instance_location;  // JSON Pointer, "" = the instance itself
  std::string message;            // e.g. `5 is not of type "object"`
  // No verdict: the search stopped at `instance_location` without deciding
  // (a pattern whose search needs too many steps, nesting past the depth
  // bound). The instance is then neither valid nor invalid; callers report
  // it as its own failure, never as a violation.
  bool undecided = false;
};

struct CompiledSchema;

class Validator {
 public:
  // Checks `schema` against its dialect's meta-schema (2020-12 is the only
  // dialect, also when `$schema` is absent) and compiles it. Refuses, with
  // the reason, a document that fails that check, names another dialect,
  // refers outside itself (nothing is ever fetched) or cannot be compiled.
  static std::expected<Validator, std::string> compile(const json::Value& schema);

  // The first error, in a fixed order for a given schema and instance, or
  // the stop without a verdict; none when the instance conforms.
  std::optional<ValidationError> first_error(const json::Value& instance) const;
  // Whether the instance conforms: false also when no verdict is reached.
  bool is_valid(const json::Value& instance) const;

 private:
  explicit Validator(std::shared_ptr<const CompiledSchema> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const CompiledSchema> compiled_;
};

}  // namespace qm::jsonschema
