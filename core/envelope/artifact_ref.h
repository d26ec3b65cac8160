// A reference to evidence too large for a payload: stored by the producing
// library and carried on an envelope by id.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/schema.h"

namespace qm::envelope {

struct ArtifactRef {
  std::string id;    // unique within the producing library's store
  std::string kind;  // what the artifact is: a gate log, a transcript, ...
  std::uint64_t bytes = 0;

  // The record schema (no root keys): three required fields, no others.
  static json::Value json_schema(record::SchemaGen& gen);

  friend bool operator==(const ArtifactRef&, const ArtifactRef&) = default;
};

// Read from an object with exactly `id`, `kind` and `bytes`, or from the
// array [id, kind, bytes].
inline auto describe(record::Tag<ArtifactRef>) {
  using namespace record;
  return record_type<ArtifactRef>(
             "ArtifactRef",
             "Evidence too large for a payload: stored by the producing library and\n"
             "referenced by id, to be read back through that library.",
             field("id", &ArtifactRef::id, "Identifier, unique within the producing library's store."),
             field("kind", &ArtifactRef::kind,
                   "What the artifact is \u2014 a gate log, a check log, a transcript, a report."),
             field("bytes", &ArtifactRef::bytes, "Size of the stored artifact."))
      .read_positional();
}

// Reads one element of an envelope's `artifacts`. The refusal carries no key
// in front; the envelope reader adds "artifacts: ".
std::expected<ArtifactRef, std::string> read_artifact_ref(const json::Value& value);

// Appends the list as a compact JSON array of objects {id, kind, bytes}.
void write_artifact_refs(std::string& out, const std::vector<ArtifactRef>& refs);

// The list schema whose items refer to `ArtifactRef` under `$defs`.
json::Value schema_artifact_list(record::SchemaGen& gen);

}  // namespace qm::envelope
