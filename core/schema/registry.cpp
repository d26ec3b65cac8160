/*
 * Keeps schema documents by id and validates values against them, putting off work where it can.
 * Every registration first looks for a held id, where an equal document is accepted and a
 * different one conflicts; otherwise it stores a slot. A slot holds a finished entry or a builder
 * run on first access, and an entry holds a compiled validator, a document compiled on first use,
 * or the reason it cannot be used. `validate` goes through these layers and keeps "does not
 * conform" apart from "could not be decided".
 */
#include "core/schema/registry.h"

#include "core/schema/bundle.h"
#include "platform/fatal/fatal.h"

namespace qm::schema {

// `detail` depends on the kind: a compile error, the list of registered ids, or the place and
// cause of an undecided check. A conflict doesn't use it.
std::string RegistryError::message() const {
  switch (kind) {
    case Kind::Conflict:
      return fmt::format("{} is already registered with a different document; register a new version instead", id);
    case Kind::NotASchema:
      return fmt::format("{}: the document is not a usable JSON Schema: {}", id, detail);
    case Kind::Unknown:
      return fmt::format("{} is not a registered schema; registered: {}", id, detail);
    case Kind::Undecided:
      return fmt::format("{}: cannot decide whether the document conforms: {}", id, detail);
  }
  return {};
}

std::string SchemaViolation::message() const { return fmt::format("{}: at {}: {}", id, pointer, reason); }

RegistryEntry::RegistryEntry(json::Value doc, jsonschema::Validator validator)
    : document(std::move(doc)), validator_(std::move(validator)) {}

// Leaves the validator empty, so `validator()` compiles the document on first use.
RegistryEntry::RegistryEntry(json::Value doc) : document(std::move(doc)) {}

// Keeps a document that did not compile together with the reason, so it can still be fetched and
// compared.
RegistryEntry::RegistryEntry(json::Value doc, std::string unusable)
    : document(std::move(doc)), unusable_(std::move(unusable)) {}

// Must not be called on an entry marked unusable: it has no validator, so the document would be
// compiled again and its failure treated as a broken build.
const jsonschema::Validator& RegistryEntry::validator() const {
  // Concurrent first callers wait for a single compilation, and later calls go straight to the
  // stored validator.
  std::call_once(compiled_once_, [this] {
    if (validator_) return;
    auto compiled = jsonschema::Validator::compile(document);
    if (!compiled) fatal::broken_build("a built-in schema is not a usable JSON Schema: " + compiled.error());
    validator_ = std::move(*compiled);
  });
  return *validator_;
}

const RegistryEntry& SchemaRegistry::Slot::entry() const {
  std::call_once(built_once_, [this] {
    // Slots made from a finished entry skip the builder; the others run it here, once.
    if (!entry_) entry_ = std::make_shared<const RegistryEntry>(build_());
  });
  return *entry_;
}

// Registering under a held id: an equal document changes nothing, any other conflicts.
std::expected<void, RegistryError> SchemaRegistry::check_held(const SchemaId& id, const json::Value& document) const {
  // The id must already be held, since `at` throws otherwise. Comparing also forces a deferred
  // document to be built.
  if (entries_.at(id)->entry().document == document) return {};
  return std::unexpected(RegistryError::conflict(id));
}

std::expected<void, RegistryError> SchemaRegistry::register_schema(SchemaId id, json::Value document) {
  // Checked before compiling, so repeating an equal registration costs a comparison and no
  // compilation.
  if (entries_.contains(id)) return check_held(id, document);
  auto validator = jsonschema::Validator::compile(document);
  if (!validator) return std::unexpected(RegistryError::not_a_schema(std::move(id), std::move(validator.error())));
  auto entry = std::make_shared<const RegistryEntry>(std::move(document), std::move(*validator));
  entries_.emplace(std::move(id), std::make_shared<const Slot>(std::move(entry)));
  return {};
}

// Unlike `register_schema`, accepts a document that does not compile and stores it as unusable.
// The problem then surfaces in `validate`, and only a conflict fails here.
std::expected<void, RegistryError> SchemaRegistry::register_stored(SchemaId id, json::Value document) {
  if (entries_.contains(id)) return check_held(id, document);
  auto validator = jsonschema::Validator::compile(document);
  auto entry = validator ? std::make_shared<const RegistryEntry>(std::move(document), std::move(*validator))
                         : std::make_shared<const RegistryEntry>(std::move(document), std::move(validator.error()));
  entries_.emplace(std::move(id), std::make_shared<const Slot>(std::move(entry)));
  return {};
}

std::expected<void, RegistryError> SchemaRegistry::register_builtin(SchemaId id, json::Value document) {
  if (entries_.contains(id)) return check_held(id, document);
  // Not compiled here; a bad built-in is discovered on its first validation.
  auto entry = std::make_shared<const RegistryEntry>(std::move(document));
  entries_.emplace(std::move(id), std::make_shared<const Slot>(std::move(entry)));
  return {};
}

std::expected<void, RegistryError> SchemaRegistry::register_builtin(SchemaId id, DocumentBuilder build) {
  // The builder runs at once only when the id is held, because a comparison needs the document;
  // otherwise it is stored for later.
  if (entries_.contains(id)) return check_held(id, build());
  entries_.emplace(std::move(id), std::make_shared<const Slot>(build));
  return {};
}

std::expected<void, RegistryError> SchemaRegistry::register_bundle(const Bundle& bundle) {
  // Stops at the first failure without undoing anything, so documents registered before it stay.
  // Repeating the bundle is harmless for those, as they compare equal.
  for (const RegistryDocument& document : bundle.schemas())
    if (auto registered = register_schema(document.id, document.schema); !registered) return registered;
  return {};
}

// Null means an unknown id. A found slot is built if it was still deferred, so a lookup may do
// real work.
const RegistryEntry* SchemaRegistry::get(const SchemaId& id) const {
  auto found = entries_.find(id);
  return found == entries_.end() ? nullptr : &found->second->entry();
}

std::vector<SchemaId> SchemaRegistry::ids() const {
  std::vector<SchemaId> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

std::expected<std::optional<SchemaViolation>, RegistryError> SchemaRegistry::validate(
    const SchemaId& id, const json::Value& document) const {
  const RegistryEntry* entry = get(id);
  if (entry == nullptr) {
    std::string known;
    // Uses only the keys, so composing the error does not build any deferred documents.
    for (const auto& [registered, unused] : entries_) {
      if (!known.empty()) known.append(", ");
      known.append(registered.to_string());
    }
    return std::unexpected(RegistryError::unknown(id, known.empty() ? "nothing" : std::move(known)));
  }
  // Has to come before `validator()`, which would treat this document as a broken built-in.
  if (entry->unusable()) return std::unexpected(RegistryError::not_a_schema(id, *entry->unusable()));
  auto error = entry->validator().first_error(document);
  if (!error) return std::nullopt;
  // The validator could not reach a verdict, so this is returned as an error and not as a
  // violation by the document.
  if (error->undecided)
    return std::unexpected(
        RegistryError::undecided(id, fmt::format("at {}: {}", error->instance_location, error->message)));
  return SchemaViolation{id, std::move(error->instance_location), std::move(error->message)};
}

}  // namespace qm::schema
