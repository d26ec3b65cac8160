#include "agent/registry/catalogue.h"

#include <fmt/core.h>

#include <string>

#include "agent/channel/records.h"
#include "agent/event/labels.h"
#include "agent/note/note.h"
#include "agent/registry/event_schemas.h"
#include "core/plugin/schemas.h"
#include "platform/fatal/fatal.h"
#include "platform/json/reader.h"
#include "platform/record/schema.h"

namespace qm::agent {
namespace {

constexpr std::string_view kReplyEnvelope2 = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "ReplyEnvelope",
  "description": "A reply on the planner channel at version 2: the verdict half (completion, message, reason) and the command half (commands), either or both. The shape is quillsluice's; the meaning of each command's op is quillsluice's to define.",
  "type": "object",
  "properties": {
    "version": {
      "description": "The reply envelope version this document was written against.",
      "type": "integer",
      "const": 2
    },
    "author": {
      "description": "Who wrote the reply. Omitted, the planner.",
      "type": "string"
    },
    "completion": {
      "description": "The verdict: whether the author considers the run complete.",
      "type": "boolean"
    },
    "message": {
      "description": "The verdict's message to the orchestrator.",
      "type": "string"
    },
    "reason": {
      "description": "Why the author reached that verdict.",
      "type": "string"
    },
    "commands": {
      "description": "The graph edits, reconciled in order.",
      "type": "array",
      "items": {
        "$ref": "#/$defs/Command"
      }
    }
  },
  "additionalProperties": false,
  "$defs": {
    "Command": {
      "description": "One graph edit, discriminated by op. Its other fields are the op's own.",
      "type": "object",
      "properties": {
        "op": {
          "description": "Which edit this is.",
          "type": "string"
        }
      },
      "required": [
        "op"
      ]
    }
  }
}
)";

constexpr std::string_view kReplyEnvelope3 = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "ReplyEnvelope",
  "description": "A reply on the planner channel at version 3: version 2 plus one optional field, a settle command's landing. Additive, so an envelope written against 2 is a complete envelope at 3.",
  "type": "object",
  "properties": {
    "version": {
      "description": "The reply envelope version this document was written against.",
      "type": "integer",
      "const": 3
    },
    "author": {
      "description": "Who wrote the reply. Omitted, the planner.",
      "type": "string"
    },
    "completion": {
      "description": "The verdict: whether the author considers the run complete.",
      "type": "boolean"
    },
    "message": {
      "description": "The verdict's message to the orchestrator.",
      "type": "string"
    },
    "reason": {
      "description": "Why the author reached that verdict.",
      "type": "string"
    },
    "commands": {
      "description": "The graph edits, reconciled in order.",
      "type": "array",
      "items": {
        "$ref": "#/$defs/Command"
      }
    }
  },
  "additionalProperties": false,
  "$defs": {
    "Command": {
      "description": "One graph edit, discriminated by op. Its other fields are the op's own; a settle may name the landing it was decided from.",
      "type": "object",
      "properties": {
        "op": {
          "description": "Which edit this is.",
          "type": "string"
        },
        "landing": {
          "description": "Where a settled node's work landed: a change request URL or a commit id.",
          "type": "string"
        }
      },
      "required": [
        "op"
      ]
    }
  }
}
)";

// A step of the catalogue that fails is a broken build, never an input error.
[[noreturn]] void broken(std::string_view step, const std::string& why) {
  fatal::broken_build(fmt::format("{}: {}", step, why));
}

// Each document is built when first looked at: listing the catalogue builds none.
void add(schema::SchemaRegistry& registry, schema::SchemaId id, schema::SchemaRegistry::DocumentBuilder build,
         std::string_view step) {
  if (auto registered = registry.register_builtin(std::move(id), build); !registered)
    broken(step, registered.error().message());
}

template <std::uint32_t kVersion>
json::Value committed_reply_envelope_document() {
  auto document = json::parse(committed_reply_envelope_text(kVersion));
  if (!document) broken("a committed schema is JSON", document.error().message());
  return std::move(*document);
}

json::Value labels_schema_document() {
  record::SchemaGen gen;
  return gen.root(Labels::json_schema(gen), "Labels");
}

}  // namespace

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
  return version == 2 ? kReplyEnvelope2 : kReplyEnvelope3;
}

schema::SchemaRegistry register_agent_schemas() {
  static_assert(kEnvelopeSchemaVersions[0] == 2 && kEnvelopeSchemaVersions[1] == 1);
  static_assert(kReplyEnvelopeSchemaVersions[0] == 2 && kReplyEnvelopeSchemaVersions[1] == 3);
  schema::SchemaRegistry registry;
  const char* const envelope_step = "the event envelope schema registers";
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
  if (auto registered = plugin::register_transport_schemas(registry); !registered)
    broken("the transport plugin protocol's schemas register", registered.error().message());
  return registry;
}

}  // namespace qm::agent
