// What an agent matcher may name beside `source` and `kind`: `phase` and the
// text labels, each compared by exact equality with what an envelope
// carries. `round` is not among them.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "agent/event/phase.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/schema.h"

namespace qm::agent {

struct MatchFields {
  std::optional<Phase> phase;
  std::optional<std::string> run_id;
  std::optional<std::string> node;
  std::optional<std::string> step;
  std::optional<std::string> member;
  std::optional<std::string> persona;

  // The record schema: `type`, `additionalProperties` false, the six
  // optional fields, the description.
  static json::Value json_schema(record::SchemaGen& gen);

  friend bool operator==(const MatchFields&, const MatchFields&) = default;
};

inline auto describe(record::Tag<MatchFields>) {
  using namespace record;
  return record_type<MatchFields>(
      "MatchFields",
      "What an agent matcher may name beside `source` and `kind`: `phase` and the\n"
      "reserved labels, each by exact equality against what the envelope carries.\n"
      "`round` is deliberately not among them, as the grammar says.",
      field("phase", &MatchFields::phase, "The phase the envelope was stamped at."),
      field("run_id", &MatchFields::run_id, "The `run_id` label."),
      field("node", &MatchFields::node, "The `node` label."),
      field("step", &MatchFields::step, "The `step` label."),
      field("member", &MatchFields::member, "The `member` label."),
      field("persona", &MatchFields::persona, "The `persona` label."));
}

// Reads the keys of a matcher other than `source` and `kind`; null leaves a
// field unnamed, any other key is refused. No position in the refusal.
std::expected<MatchFields, std::string> read_match_fields(json::Object&& rest);

// The named fields in order, each as a JSON string (the phase as its word).
json::Object match_field_view(const MatchFields& fields);

}  // namespace qm::agent
