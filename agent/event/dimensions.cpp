/*
 * Reads, writes and lists the agent envelope's only dimension, the phase, treating an absent one
 * as nothing to write.
 */
#include "agent/event/dimensions.h"

#include "platform/record/error.h"
#include "platform/json/writer.h"

namespace qm::agent {

json::Value Dimensions::json_schema(record::SchemaGen& gen) { return gen.definition_of<Dimensions>(); }

// Stops at the first bad key or value in the order given, so that order decides which refusal is
// reported.
std::expected<Dimensions, std::string> read_dimensions(std::span<json::Member* const> rest) {
  Dimensions dimensions;
  for (const json::Member* m : rest) {
    static constexpr std::string_view kKeys[] = {"phase"};
    if (m->key != kKeys[0]) return std::unexpected(record::unknown_field_message(m->key, kKeys));
    // Null counts as no phase, and it is tested before read_phase, which would refuse it.
    if (m->value.is_null()) continue;
    auto phase = read_phase(m->value);
    if (!phase) return std::unexpected(std::move(phase.error()));
    dimensions.phase = *phase;
  }
  return dimensions;
}

void write_dimensions(std::string& out, const Dimensions& dimensions) {
  // Writes nothing, not even the comma, so the caller can append the next key either way.
  if (!dimensions.phase) return;
  out.append(",\"phase\":");
  json::write_string(out, phase_word(*dimensions.phase));
}

json::Object dimension_view(const Dimensions& dimensions) {
  json::Object view;
  if (dimensions.phase) view.push_back("phase", json::Value(phase_word(*dimensions.phase)));
  return view;
}

}  // namespace qm::agent
