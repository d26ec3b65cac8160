// The agent labels: six optional reserved labels, then free extras in the
// order they were stamped. A reserved label never stamped and one stamped
// empty stay apart.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/record/schema.h"

namespace qm::agent {

struct Labels {
  std::optional<std::string> run_id;
  std::optional<std::uint64_t> round;
  std::optional<std::string> node;
  std::optional<std::string> step;
  std::optional<std::string> member;
  std::optional<std::string> persona;
  // Never holds a reserved key.
  json::Object extras;

  // The `Labels` definition: the six reserved labels, optional, then
  // `additionalProperties` true for the extras, then the description.
  static json::Value json_schema(record::SchemaGen& gen);

  friend bool operator==(const Labels&, const Labels&) = default;
};

// One row of the reserved-label table.
struct ReservedLabel {
  std::string_view key;
  bool integer;  // `round` is the only integer label
};

inline constexpr std::array<ReservedLabel, 6> kReservedLabels = {{
    {"run_id", false},
    {"round", true},
    {"node", false},
    {"step", false},
    {"member", false},
    {"persona", false},
}};

// {"$ref": "#/$defs/Labels"}, entering the definition.
json::Value subschema_labels(record::SchemaGen& gen);

// Whether `key` is one of the six reserved labels.
bool is_reserved_label(std::string_view key);

// Reads a `labels` object: reserved keys by type (null leaves one unstamped),
// every other key an extra. The refusal carries no key in front.
std::expected<Labels, std::string> read_labels(json::Value&& value);

// Appends the labels as a compact JSON object: stamped reserved labels in
// their order, then the extras.
void write_labels(std::string& out, const Labels& labels);

// The labels as a JSON object in written order.
json::Object label_view(const Labels& labels);

}  // namespace qm::agent
