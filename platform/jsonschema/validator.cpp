/*
 * Compiles a JSON Schema into a reusable validator and runs instances against it. A schema passes
 * the dialect check, then is itself evaluated as an instance of the meta-schema, and only then is
 * compiled; the first stage to fail supplies the error text. Both query methods run the same
 * evaluator over the compiled schema.
 */
#include "platform/jsonschema/validator.h"

#include "platform/fatal/fatal.h"
#include "platform/jsonschema/compiled_schema.h"
#include "platform/jsonschema/compiler.h"
#include "platform/jsonschema/evaluator.h"
#include "platform/jsonschema/meta_schemas.h"

namespace qm::jsonschema {

namespace {

// The 2020-12 meta-schema, compiled on first use and kept for the process.
const CompiledSchema& meta_schema() {
  static const CompiledSchema compiled = [] {
    // Calls `compile_document` directly, because `Validator::compile` would come back to this
    // function while its static is still being initialised.
    auto c = compile_document(meta_schemas().front().document);
    // The built-in meta-schemas always compile; anything else is a broken build.
    if (!c) fatal::broken_build("the built-in meta-schema does not compile: " + c.error());
    return std::move(*c);
  }();
  return compiled;
}

}  // namespace

std::expected<Validator, std::string> Validator::compile(const json::Value& schema) {
  // Another dialect's document would only confuse the meta-schema check.
  if (auto refusal = dialect_refusal(schema, "")) return std::unexpected(std::move(*refusal));
  FirstError error;
  if (!evaluate(meta_schema(), schema, &error)) {
    // The instance here is the schema, so the location points into the schema; an empty one means
    // its root.
    const std::string& at = error.instance_location;
    return std::unexpected("the 2020-12 meta-schema refuses it at " + (at.empty() ? std::string("the root") : at) +
                           ": " + error.message);
  }
  auto compiled = compile_document(schema);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return Validator(std::make_shared<const CompiledSchema>(std::move(*compiled)));
}

// An empty result means the instance is valid.
std::optional<ValidationError> Validator::first_error(const json::Value& instance) const {
  FirstError error;
  if (evaluate(*compiled_, instance, &error)) return std::nullopt;
  return ValidationError{std::move(error.instance_location), std::move(error.message), error.undecided};
}

bool Validator::is_valid(const json::Value& instance) const { return evaluate(*compiled_, instance, nullptr); }

}  // namespace qm::jsonschema
