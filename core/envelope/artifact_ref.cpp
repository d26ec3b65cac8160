/*
 * Reads and writes references to artifacts as JSON and gives their schema. Reading and the
 * single-item schema go through the record description, while lists are written straight into a
 * string.
 */
#include "core/envelope/artifact_ref.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "platform/record/record.h"

namespace qm::envelope {

json::Value ArtifactRef::json_schema(record::SchemaGen& gen) { return gen.definition_of<ArtifactRef>(); }

std::expected<ArtifactRef, std::string> read_artifact_ref(const json::Value& value) {
  auto ref = record::read_record<ArtifactRef>(value);
  if (!ref) return std::unexpected(std::move(ref.error().reason));
  return std::move(*ref);
}

// Appends to `out` without clearing it; an empty list gives `[]`.
void write_artifact_refs(std::string& out, const std::vector<ArtifactRef>& refs) {
  out.push_back('[');
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (i) out.push_back(',');
    out.append("{\"id\":");
    json::write_string(out, refs[i].id);
    out.append(",\"kind\":");
    json::write_string(out, refs[i].kind);
    // In the format `{}` takes the number and `}}` is one literal brace, so 12 bytes ends the
    // object as `,"bytes":12}`.
    fmt::format_to(std::back_inserter(out), ",\"bytes\":{}}}", refs[i].bytes);
  }
  out.push_back(']');
}

json::Value schema_artifact_list(record::SchemaGen& gen) {
  return json::Object{{"type", "array"}, {"items", gen.schema_for<ArtifactRef>()}};
}

}  // namespace qm::envelope
