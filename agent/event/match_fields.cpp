/*
 * Reads the fields a matcher names beside source and kind, and lists them back as JSON for display
 * and checks.
 */
#include "agent/event/match_fields.h"

#include "platform/record/record.h"

namespace qm::agent {

json::Value MatchFields::json_schema(record::SchemaGen& gen) { return gen.definition_of<MatchFields>(); }

std::expected<MatchFields, std::string> read_match_fields(json::Object&& rest) {
  // The record reader works from the described fields, so unknown keys and wrong types are refused
  // there.
  auto fields = record::read_record<MatchFields>(json::Value(std::move(rest)));
  if (!fields) return std::unexpected(std::move(fields.error().reason));
  return std::move(*fields);
}

json::Object match_field_view(const MatchFields& fields) {
  json::Object view;
  if (fields.phase) view.push_back("phase", json::Value(phase_word(*fields.phase)));
  // The order is fixed here, not taken from the filter text: persona written before phase is still
  // listed after it.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"run_id", &fields.run_id}, {"node", &fields.node},       {"step", &fields.step},
      {"member", &fields.member}, {"persona", &fields.persona},
  };
  for (const auto& [key, value] : texts)
    if (*value) view.push_back(key, json::Value(**value));
  return view;
}

}  // namespace qm::agent
