// How a filter matches envelopes of the agent vocabulary: `source` by its
// word, and the match fields against the envelope's phase and labels.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "agent/event/agent.h"
#include "agent/event/match_fields.h"
#include "core/filter/envelope_view.h"
#include "core/filter/matcher.h"
#include "platform/json/value.h"
#include "platform/record/schema.h"

namespace qm::filter {

template <>
struct MatchVocabulary<agent::Agent> {
  using MatchFields = agent::MatchFields;

  static constexpr std::array<std::string_view, 8> kMatchableKeys = {"source", "kind",   "phase",  "run_id",
                                                                     "node",   "step",   "member", "persona"};

  static json::Object named_values(const MatchFields& fields) { return agent::match_field_view(fields); }
  static void fill_view(EnvelopeView& view, const agent::Dimensions& dimensions, const agent::Labels& labels);
  static std::expected<agent::Source, std::string> read_matcher_source(const json::Value& value) {
    return agent::read_source(value);
  }
  static std::expected<MatchFields, std::string> read_match_fields(json::Object&& rest) {
    return agent::read_match_fields(std::move(rest));
  }
};

}  // namespace qm::filter

namespace qm::agent {

// The `Matcher` definition over the agent vocabulary: `source`, `kind`, then
// the match fields, all optional, and the matcher's description.
json::Value matcher_json_schema(record::SchemaGen& gen);
// The list schema whose items refer to `Matcher` under `$defs`.
json::Value schema_matcher_list(record::SchemaGen& gen);

// Sets `description` on a schema (in place when present, else appended); a
// schema that is not an object becomes one first.
void set_schema_description(json::Value& schema, std::string_view text);

}  // namespace qm::agent
