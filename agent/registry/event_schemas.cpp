// Building the event schema documents from the vocabulary's subschemas.
#include "agent/registry/event_schemas.h"

#include <string_view>

#include "agent/event/agent_matching.h"
#include "agent/event/dimensions.h"
#include "agent/event/labels.h"
#include "agent/event/source.h"
#include "core/envelope/artifact_ref.h"
#include "core/envelope/kind.h"
#include "platform/record/schema.h"

namespace qm::agent {
namespace {

using record::SchemaGen;

// This text becomes the `description` of the envelope document, so it is part of the bytes
// compared with the golden files. Changing a word, a link in brackets or a line break here changes
// both envelope versions, and their golden files must be updated with it.
constexpr std::string_view kEnvelopeDescription =
    "One event, as a producing process writes it and as a consumer reads it.\n\n"
    "Merge order across streams is `(ts, stream, seq)`. A consumer detects loss\n"
    "as a per-stream [`seq`](Self::seq) gap; there is no cross-stream promise\n"
    "beyond the timestamps.\n\n"
    "The type parameter is the [`Vocabulary`] the envelope is written over: it\n"
    "decides the source words, the dimensions carried between `kind` and\n"
    "`labels`, and the label set. Deserialization refuses an unknown top-level\n"
    "field, a `seq` that is not an unsigned integer, a source word the vocabulary\n"
    "does not admit, and a missing required field \u2014 each by name.";

// Merges a record schema's keys into `record` the way flattened fields are:
// its properties after the record's own, any key the record lacks appended,
// a key it has kept as it is. `additionalProperties` false is dropped first.
void merge_flattened(json::Object& record, json::Value part) {
  json::Object& merged = part.as_object();
  // Left in place, the key would be appended to `record` by the last branch below, and the
  // envelope document would then refuse further top-level keys.
  merged.erase("additionalProperties");
  for (json::Member& m : merged) {
    if (m.key == "properties") {
      // `record` must already have a `properties` object, because the result of find is used
      // without a null check.
      json::Object& properties = record.find("properties")->as_object();
      for (json::Member& p : m.value.as_object()) properties.set(std::move(p.key), std::move(p.value));
    } else if (!record.contains(m.key)) {
      // Only keys new to the record get here. The envelope comes with `type`, `properties` and
      // `required`, so its list of required members stays as written and the merged part adds
      // nothing to it.
      record.push_back(std::move(m.key), std::move(m.value));
    }
  }
}

}  // namespace

// Members are added in the order they take in the document: `v` to `kind`, then the dimensions,
// then `labels`, `payload` and `artifacts`. That order shows in the golden text, so moving a call
// changes the document's bytes even where validation stays the same. The same `gen` makes each
// subschema and finishes the document in root.
json::Value envelope_schema_document(std::uint32_t version) {
  SchemaGen gen;
  json::Object properties;
  properties.push_back("v", SchemaGen::describe(gen.schema_for<std::uint32_t>(),
                                                "The envelope schema version the producer wrote against."));
  properties.push_back("ts", SchemaGen::describe(gen.schema_for<std::string>(), "RFC 3339, millisecond precision, UTC."));
  properties.push_back("stream", SchemaGen::describe(gen.schema_for<std::string>(), "Unique id of the producing process."));
  properties.push_back("seq", SchemaGen::describe(gen.schema_for<std::uint64_t>(), "Monotonic per [`stream`](Self::stream)."));
  properties.push_back("source", SchemaGen::describe(subschema_source(gen), "What produced the event, in the vocabulary's words."));
  properties.push_back("kind", SchemaGen::describe(envelope::subschema_kind(gen), "What happened, as its producer named it."));
  // Six members are required. The dimensions, `labels`, `payload` and `artifacts` are left out of
  // the list, so an envelope without them still validates.
  json::Object record{{"type", "object"},
                      {"properties", std::move(properties)},
                      {"required", json::Array{"v", "ts", "stream", "seq", "source", "kind"}}};

  // This has to run after `record` has its `properties`, which the merge writes into, and before
  // `labels` is added, so that the dimensions land between `kind` and `labels`.
  merge_flattened(record, Dimensions::json_schema(gen));

  // The empty values for the members that may be absent: an object for `labels` and `payload`, a
  // list for `artifacts`. They are named locals because describe is given their addresses.
  const json::Value empty_object = json::Object{};
  const json::Value empty_list = json::Array{};
  // `properties` was moved into `record` above, so the remaining members must be added through the
  // object the record now holds.
  json::Object& props = record.find("properties")->as_object();
  props.push_back("labels", SchemaGen::describe(subschema_labels(gen),
                                                "The reserved keys the vocabulary declares plus free-form extras.\n"
                                                "Producers stamp what they know; enrichers never rewrite.",
                                                &empty_object));
  props.push_back("payload", SchemaGen::describe(gen.schema_for<json::Object>(),
                                                 "Kind-specific detail. Text fields are bounded by\n"
                                                 "[`MAX_PAYLOAD_TEXT_BYTES`](crate::MAX_PAYLOAD_TEXT_BYTES); larger\n"
                                                 "evidence is an [`ArtifactRef`].",
                                                 &empty_object));
  props.push_back("artifacts", SchemaGen::describe(envelope::schema_artifact_list(gen),
                                                   "Evidence stored by the producing library and referenced by id.",
                                                   &empty_list));
  // Uses set and not push_back because the merge may already have brought in a description from
  // the dimensions, and the envelope's own text has to be the one that stands.
  record.set("description", json::Value(kEnvelopeDescription));

  // The document's one difference between versions: `v` is held to it.
  props.find("v")->as_object().set("const", version);
  return gen.root(std::move(record), "Envelope");
}

// The record type supplies its whole schema; only the root and its title are added here.
json::Value artifact_ref_schema_document() {
  SchemaGen gen;
  return gen.root(envelope::ArtifactRef::json_schema(gen), "ArtifactRef");
}

// The matcher list is generated twice so that each copy can carry its own description. Nothing is
// required, so {} is a valid filter, but `additionalProperties` is false: {"only":[]} is refused
// instead of being taken for a filter that admits everything.
json::Value filter_schema_document() {
  SchemaGen gen;
  json::Value include = schema_matcher_list(gen);
  set_schema_description(include,
                         "Matchers an envelope satisfies one of to pass. Absent or empty admits\n"
                         "every envelope, so a filter that only rejects need name nothing here.");
  json::Value exclude = schema_matcher_list(gen);
  set_schema_description(exclude,
                         "Matchers that reject. A match here rejects whatever\n"
                         "[`include`](Self::include) said, so a broad include beside a narrow\n"
                         "exclude is how \"all of this except that\" is written.");
  return gen.root(json::Object{{"type", "object"},
                               {"additionalProperties", false},
                               {"properties", json::Object{{"include", std::move(include)}, {"exclude", std::move(exclude)}}},
                               {"description", "Which envelopes pass."}},
                  "Filter");
}

}  // namespace qm::agent
