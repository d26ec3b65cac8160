// The agent schema catalogue: the JSON Schema documents (2020-12) of the agent
// profile's record types under the namespace `agent`, and the registry that
// every schema registry of the program starts from (which also holds the
// transport plugin protocol's documents). Every document is fixed
// by the build, so building the catalogue cannot fail on any input; a
// document the registry refuses is a broken build and stops the program.
// Documents are registered as built-ins: each is built when first looked at
// and compiled when first validated against, so listing the catalogue builds
// and compiles nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/schema/registry.h"
#include "core/schema/schema_id.h"
#include "platform/json/value.h"

namespace qm::agent {

// The event-envelope versions the catalogue registers, in order.
inline constexpr std::uint32_t kEnvelopeSchemaVersions[] = {2, 1};
// The committed reply-envelope documents, in order.
inline constexpr std::uint32_t kReplyEnvelopeSchemaVersions[] = {2, 3};

schema::SchemaId event_envelope_schema_id(std::uint32_t version);  // agent.event-envelope@<version>
schema::SchemaId reply_envelope_schema_id(std::uint32_t version);  // agent.reply-envelope@<version>
schema::SchemaId artifact_ref_schema_id();                         // agent.artifact-ref@1
schema::SchemaId event_filter_schema_id();                         // agent.event-filter@1
schema::SchemaId labels_schema_id();                               // agent.labels@1
schema::SchemaId note_schema_id();                                 // agent.note@1
schema::SchemaId planner_surface_schema_id();                      // agent.planner-surface@1
schema::SchemaId queued_reply_schema_id();                         // agent.queued-reply@1
schema::SchemaId queued_commands_schema_id();                      // agent.queued-commands@1
schema::SchemaId command_outcome_schema_id();                      // agent.command-outcome@1

// The committed text of the reply envelope at `version` (2 or 3): pretty
// JSON with a two-space indent and a final line break.
std::string_view committed_reply_envelope_text(std::uint32_t version);

// A new registry holding the catalogue, registered in catalogue order, and
// the transport plugin protocol's three documents after it.
schema::SchemaRegistry register_agent_schemas();

}  // namespace qm::agent
