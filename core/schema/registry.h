// The schema registry: JSON Schema documents under their ids, each compiled
// once, with the registry's two failure types. A document registered from
// outside is compiled when registered, so a refusal comes at once; a document
// built into the program is built when first looked at and compiled when
// first validated against, so a verb that only lists the registry builds and
// compiles none of them.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/schema/schema_id.h"
#include "platform/json/value.h"
#include "platform/jsonschema/validator.h"

namespace qm::schema {

class Bundle;

struct RegistryError {
  enum class Kind { Conflict, NotASchema, Unknown, Undecided };

  Kind kind;
  SchemaId id;
  // NotASchema: why the validator refused the document; Unknown: the
  // registered ids joined by ", " (or "nothing"); Conflict: empty;
  // Undecided: "at {pointer}: {why}", where and why validation stopped.
  std::string detail;

  static RegistryError conflict(SchemaId id) { return {Kind::Conflict, std::move(id), {}}; }
  static RegistryError not_a_schema(SchemaId id, std::string why) {
    return {Kind::NotASchema, std::move(id), std::move(why)};
  }
  static RegistryError unknown(SchemaId id, std::string known) { return {Kind::Unknown, std::move(id), std::move(known)}; }
  static RegistryError undecided(SchemaId id, std::string where_and_why) {
    return {Kind::Undecided, std::move(id), std::move(where_and_why)};
  }

  std::string message() const;
};

// A document that fails its schema: where (a JSON Pointer) and why.
struct SchemaViolation {
  SchemaId id;
  std::string pointer;
  std::string reason;

  // "{id}: at {pointer}: {reason}"
  std::string message() const;
};

class RegistryEntry {
 public:
  // A document that compiled when it was registered.
  RegistryEntry(json::Value document, jsonschema::Validator validator);
  // A built-in document, compiled when first used.
  explicit RegistryEntry(json::Value document);
  // A stored document that does not compile, and why.
  RegistryEntry(json::Value document, std::string unusable);

  json::Value document;  // exactly as registered

  // The compiled document. A built-in document that does not compile is a
  // broken build: the program stops with the registry's message.
  const jsonschema::Validator& validator() const;

  // Why a stored document cannot be validated against; nothing for a usable one.
  const std::optional<std::string>& unusable() const { return unusable_; }

 private:
  std::optional<std::string> unusable_;
  mutable std::once_flag compiled_once_;
  mutable std::optional<jsonschema::Validator> validator_;
};

class SchemaRegistry {
 public:
  // Compiles and holds `document` under `id`. The same id with an equal
  // document again succeeds and compiles nothing; a different one conflicts.
  std::expected<void, RegistryError> register_schema(SchemaId id, json::Value document);

  // The same for a document read back from a store (a registry directory)
  // that an earlier build may have written: one this build cannot compile
  // is held all the same, so that the store's other documents stay usable,
  // and validating against it fails as registering it would have.
  std::expected<void, RegistryError> register_stored(SchemaId id, json::Value document);
  // The same for a document built into the program, which its tests prove
  // usable: it is compiled only when something first validates against it.
  std::expected<void, RegistryError> register_builtin(SchemaId id, json::Value document);
  // The same for a built-in document that `build` makes when the entry is
  // first looked at (`get`, `validate`, or registering under the same id).
  using DocumentBuilder = json::Value (*)();
  std::expected<void, RegistryError> register_builtin(SchemaId id, DocumentBuilder build);

  // Registers every document of the bundle in order, stopping at the first
  // failure (the documents before it stay registered).
  std::expected<void, RegistryError> register_bundle(const Bundle& bundle);

  // The entry under `id`, or nullptr.
  const RegistryEntry* get(const SchemaId& id) const;

  // Every id, ascending.
  std::vector<SchemaId> ids() const;
  std::size_t size() const { return entries_.size(); }

  // The first violation of `document`, none when it conforms, `Unknown`,
  // `NotASchema` for a stored document that does not compile, or
  // `Undecided` when validation could not reach a verdict.
  std::expected<std::optional<SchemaViolation>, RegistryError> validate(const SchemaId& id,
                                                                         const json::Value& document) const;

 private:
  // An entry, or how to build it when first asked for.
  class Slot {
   public:
    explicit Slot(std::shared_ptr<const RegistryEntry> entry) : entry_(std::move(entry)) {}
    explicit Slot(DocumentBuilder build) : build_(build) {}
    const RegistryEntry& entry() const;

   private:
    mutable std::once_flag built_once_;
    mutable std::shared_ptr<const RegistryEntry> entry_;
    DocumentBuilder build_ = nullptr;
  };

  std::expected<void, RegistryError> check_held(const SchemaId& id, const json::Value& document) const;

  // Slots are shared, never changed once built: copying a registry (the
  // built-in one is made once and copied into each verb's) shares the built
  // documents and the compiled validators.
  std::map<SchemaId, std::shared_ptr<const Slot>> entries_;
};

}  // namespace qm::schema
