/*
 * Names the agent schemas, registers them, and assembles the reply envelope documents by hand.
 * Registration pairs each id with a builder instead of a finished document, then adds the
 * transport plugin schemas to the same registry; a step that fails ends the program. Both reply
 * envelope versions come from one table and one assembler, so they can differ only in what a table
 * row holds. Their formatted text is also available directly, apart from the registry.
 */
#include "agent/registry/catalogue.h"

#include <fmt/core.h>

#include <string>

#include "agent/channel/records.h"
#include "agent/event/labels.h"
#include "agent/note/note.h"
#include "agent/registry/event_schemas.h"
#include "core/plugin/schemas.h"
#include "platform/fatal/fatal.h"
#include "platform/json/writer.h"
#include "platform/record/schema.h"

namespace qm::agent {
namespace {

// The reply envelope's documents were published before the generator and keep
// their key order (`$schema`, `title` and `description` first; a property's
// `description` before its `type`; a `const` version without a format), which
// the generator's record schemas do not write. So they are assembled here from
// the parts both versions share, with the generator's dialect, references,
// `$defs` and root.
struct ReplyEnvelopeVersion {
  std::uint32_t version;
  std::string_view description;
  std::string_view command_description;
  bool settle_landing;  // a command may name the landing it was decided from
};

// Position matters: the lookups below take entry 0 for version 2 and entry 1 for version 3. The
// static assertions in `register_agent_schemas` tie this order to the published version list.
constexpr ReplyEnvelopeVersion kReplyEnvelopes[] = {
    {2,
     "A reply on the planner channel at version 2: the verdict half (completion, message, reason) and the command "
     "half (commands), either or both. The shape is quillsluice's; the meaning of each command's op is "
     "quillsluice's to define.",
     "One graph edit, discriminated by op. Its other fields are the op's own.", false},
    {3,
     "A reply on the planner channel at version 3: version 2 plus one optional field, a settle command's landing. "
     "Additive, so an envelope written against 2 is a complete envelope at 3.",
     "One graph edit, discriminated by op. Its other fields are the op's own; a settle may name the landing it was "
     "decided from.",
     true},
};

struct Property {
  std::string_view name;
  std::string_view description;
  std::string_view type;
};

// The envelope's properties between `version` and `commands`, the same at every version.
constexpr Property kVerdictProperties[] = {
    {"author", "Who wrote the reply. Omitted, the planner.", "string"},
    {"completion", "The verdict: whether the author considers the run complete.", "boolean"},
    {"message", "The verdict's message to the orchestrator.", "string"},
    {"reason", "Why the author reached that verdict.", "string"},
};
constexpr Property kCommandOp = {"op", "Which edit this is.", "string"};
constexpr Property kSettleLanding = {
    "landing", "Where a settled node's work landed: a change request URL or a commit id.", "string"};

// Puts `description` ahead of `type`, the key order these documents must keep; callers append
// further keys after the two.
json::Object described(std::string_view description, std::string_view type) {
  return json::Object{{"description", description}, {"type", type}};
}

json::Value command_schema(const ReplyEnvelopeVersion& v) {
  json::Object properties{{kCommandOp.name, described(kCommandOp.description, kCommandOp.type)}};
  // At version 2 the properties are `op` alone, at version 3 `op` and `landing`. Nothing closes
  // the command object, so an op's other fields are accepted at both.
  if (v.settle_landing)
    properties.push_back(kSettleLanding.name, described(kSettleLanding.description, kSettleLanding.type));
  json::Object command = described(v.command_description, "object");
  command.push_back("properties", std::move(properties));
  // `landing` is not listed even at version 3, so a settle command without one stays valid.
  command.push_back("required", json::Array{kCommandOp.name});
  return command;
}

// Keys come out in the order they are pushed, so moving a push changes the published text.
json::Value reply_envelope_document(const ReplyEnvelopeVersion& v) {
  record::SchemaGen gen;
  json::Object properties;
  json::Object version = described("The reply envelope version this document was written against.", "integer");
  // The constant ties the document to one version: an envelope that says 2 does not validate
  // against version 3.
  version.push_back("const", v.version);
  properties.push_back("version", std::move(version));
  for (const Property& p : kVerdictProperties) properties.push_back(p.name, described(p.description, p.type));
  json::Object commands = described("The graph edits, reconciled in order.", "array");
  // The command's body goes to `$defs` and the array items hold a reference to it. The lambda
  // ignores the generator it is given because a command refers to no further definition.
  commands.push_back("items", gen.reference("Command", [&](record::SchemaGen&) { return command_schema(v); }));
  properties.push_back("commands", std::move(commands));
  // `$schema` and `title` lead; the root sets the first in its place and appends `$defs`.
  json::Object document{{"$schema", record::kSchemaDialect}, {"title", "ReplyEnvelope"}};
  document.push_back("description", v.description);
  document.push_back("type", "object");
  document.push_back("properties", std::move(properties));
  // Unknown top-level keys are refused, but no `required` list is pushed, so a reply may leave out
  // `version`, the verdict or the commands.
  document.push_back("additionalProperties", false);
  // This must be the generator that took the `Command` reference above, or `$defs` would lack the
  // definition the reference points to.
  return gen.root(std::move(document), "ReplyEnvelope");
}

// Meant for 2 and 3 only; a number other than 2 selects the version 3 entry.
const ReplyEnvelopeVersion& reply_envelope_version(std::uint32_t version) {
  return version == 2 ? kReplyEnvelopes[0] : kReplyEnvelopes[1];
}

// A step of the catalogue that fails is a broken build, never an input error.
[[noreturn]] void broken(std::string_view step, const std::string& why) {
  // Steps are worded as what should have held, so the output reads like "the note schema
  // registers: " followed by the registry's message. Callers rely on this not returning.
  fatal::broken_build(fmt::format("{}: {}", step, why));
}

// Each document is built when first looked at: listing the catalogue builds none.
void add(schema::SchemaRegistry& registry, schema::SchemaId id, schema::SchemaRegistry::DocumentBuilder build,
         std::string_view step) {
  if (auto registered = registry.register_builtin(std::move(id), build); !registered)
    broken(step, registered.error().message());
}

// Taking the version as a template argument gives a function without parameters, which can be
// registered as a builder just like the other documents' functions.
template <std::uint32_t kVersion>
json::Value committed_reply_envelope_document() {
  return reply_envelope_document(reply_envelope_version(kVersion));
}

// Labels is the root of this document, not a reference inside another one, so it gets a generator
// of its own.
json::Value labels_schema_document() {
  record::SchemaGen gen;
  return gen.root(Labels::json_schema(gen), "Labels");
}

}  // namespace

// Forms an id for whatever number it is given; the catalogue below registers versions 2 and 1.
schema::SchemaId event_envelope_schema_id(std::uint32_t version) {
  return schema::SchemaId::literal("agent", "event-envelope", version);
}
schema::SchemaId reply_envelope_schema_id(std::uint32_t version) {
  return schema::SchemaId::literal("agent", "reply-envelope", version);
}
schema::SchemaId artifact_ref_schema_id() { return schema::SchemaId::literal("agent", "artifact-ref", 1); }
schema::SchemaId event_filter_schema_id() { return schema::SchemaId::literal("agent", "event-filter", 1); }
schema::SchemaId labels_schema_id() { return schema::SchemaId::literal("agent", "labels", 1); }
schema::SchemaId note_schema_id() { return schema::SchemaId::literal("agent", "note", 1); }
schema::SchemaId planner_surface_schema_id() { return schema::SchemaId::literal("agent", "planner-surface", 1); }
schema::SchemaId queued_reply_schema_id() { return schema::SchemaId::literal("agent", "queued-reply", 1); }
schema::SchemaId queued_commands_schema_id() { return schema::SchemaId::literal("agent", "queued-commands", 1); }
schema::SchemaId command_outcome_schema_id() { return schema::SchemaId::literal("agent", "command-outcome", 1); }

std::string_view committed_reply_envelope_text(std::uint32_t version) {
  // Both texts are built on the first call, whichever version is asked for, and live until the
  // program ends, so the returned view stays valid. Each ends in one newline.
  static const std::string texts[] = {json::to_pretty(reply_envelope_document(kReplyEnvelopes[0])) + "\n",
                                      json::to_pretty(reply_envelope_document(kReplyEnvelopes[1])) + "\n"};
  return texts[version == 2 ? 0 : 1];
}

schema::SchemaRegistry register_agent_schemas() {
  // The event envelope versions run from newest to oldest, the reply envelope versions from oldest
  // to newest. Changing either list stops the build here, a reminder that the registrations below
  // spell out their versions by hand.
  static_assert(kEnvelopeSchemaVersions[0] == 2 && kEnvelopeSchemaVersions[1] == 1);
  static_assert(kReplyEnvelopeSchemaVersions[0] == kReplyEnvelopes[0].version &&
                kReplyEnvelopeSchemaVersions[1] == kReplyEnvelopes[1].version);
  schema::SchemaRegistry registry;
  const char* const envelope_step = "the event envelope schema registers";
  // The version is written twice, in the id and in the builder. The two must agree, or a document
  // would be listed under another version's id.
  add(registry, event_envelope_schema_id(2), [] { return envelope_schema_document(2); }, envelope_step);
  add(registry, event_envelope_schema_id(1), [] { return envelope_schema_document(1); }, envelope_step);
  const char* const reply_step = "the reply envelope schema registers";
  add(registry, reply_envelope_schema_id(2), committed_reply_envelope_document<2>, reply_step);
  add(registry, reply_envelope_schema_id(3), committed_reply_envelope_document<3>, reply_step);
  add(registry, artifact_ref_schema_id(), artifact_ref_schema_document, "the artifact reference schema registers");
  add(registry, event_filter_schema_id(), filter_schema_document, "the filter schema registers");
  add(registry, labels_schema_id(), labels_schema_document, "the labels schema registers");
  add(registry, note_schema_id(), note_json_schema, "the note schema registers");
  add(registry, planner_surface_schema_id(), surface_schema_document, "the planner surface schema registers");
  add(registry, queued_reply_schema_id(), queued_reply_schema_document, "the queued reply schema registers");
  add(registry, queued_commands_schema_id(), queued_commands_schema_document, "the queued commands schema registers");
  add(registry, command_outcome_schema_id(), command_outcome_schema_document, "the command outcome schema registers");
  // These go into the same registry, so the profile's `schemas()` carries the transport plugin
  // schemas as well.
  if (auto registered = plugin::register_transport_schemas(registry); !registered)
    broken("the transport plugin protocol's schemas register", registered.error().message());
  return registry;
}

}  // namespace qm::agent
