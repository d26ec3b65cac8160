/*
 * Converts agent labels between JSON and the Labels struct, and builds their schema.
 * kReservedLabels drives all of it: its order is the written order, and its integer flag chooses
 * between `round` and the text fields. Keys outside the table go to extras on reading and follow
 * the reserved ones on writing. The table, the switch in text_label and the schema's list of
 * descriptions are matched by position, so they must change together.
 */
#include "agent/event/labels.h"

#include <fmt/format.h>

#include "platform/json/writer.h"
#include "platform/record/traits.h"

namespace qm::agent {

namespace {

// The text labels by their index in the reserved-label table.
std::optional<std::string>* text_label(Labels& labels, std::size_t index) {
  // The cases are positions in kReservedLabels. Position 1 is `round`, which is not text and
  // yields null, so callers test the integer flag before they dereference the result.
  switch (index) {
    case 0: return &labels.run_id;
    case 2: return &labels.node;
    case 3: return &labels.step;
    case 4: return &labels.member;
    case 5: return &labels.persona;
    default: return nullptr;
  }
}

const std::optional<std::string>* text_label(const Labels& labels, std::size_t index) {
  // The cast is sound because the other overload only takes an address, and the result is handed
  // back as a pointer to const.
  return text_label(const_cast<Labels&>(labels), index);
}

// Returns the table size, 6, for a key that is not reserved; callers compare against that size.
std::size_t reserved_index(std::string_view key) {
  std::size_t i = 0;
  while (i < kReservedLabels.size() && kReservedLabels[i].key != key) ++i;
  return i;
}

}  // namespace

bool is_reserved_label(std::string_view key) { return reserved_index(key) < kReservedLabels.size(); }

// Consumes the value, moving keys and strings out of it. The first bad label ends the reading, and
// its reason does not say which label it was.
std::expected<Labels, std::string> read_labels(json::Value&& value) {
  if (!value.is_object()) return std::unexpected(record::Node::root(value).invalid_type("struct Labels").reason);
  Labels labels;
  for (json::Member& m : value.as_object()) {
    std::size_t index = reserved_index(m.key);
    // Runs before the null check, so an extra holding null is kept as null. It is also what keeps
    // reserved keys out of extras.
    if (index == kReservedLabels.size()) {
      labels.extras.push_back(std::move(m.key), std::move(m.value));
      continue;
    }
    // Leaves the field unset, so `"step":null` reads the same as no step, while `"member":""`
    // stays stamped as empty.
    if (m.value.is_null()) continue;
    if (kReservedLabels[index].integer) {
      auto round = record::read_node<std::uint64_t>(record::Node::root(m.value));
      if (!round) return std::unexpected(std::move(round.error().reason));
      labels.round = *round;
    } else {
      if (!m.value.is_string()) return std::unexpected(record::Node::root(m.value).invalid_type("a string").reason);
      *text_label(labels, index) = std::move(m.value.as_string());
    }
  }
  return labels;
}

void write_labels(std::string& out, const Labels& labels) {
  out.push_back('{');
  bool first = true;
  // Writes the separator, the quoted key and the colon. The comma depends on what has been written
  // rather than on the table position, so skipped labels leave no stray comma: with only node set
  // the result is `{"node":"n"}`.
  auto key = [&](std::string_view k) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, k);
    out.push_back(':');
  };
  for (std::size_t i = 0; i < kReservedLabels.size(); ++i) {
    if (kReservedLabels[i].integer) {
      if (!labels.round) continue;
      key(kReservedLabels[i].key);
      fmt::format_to(std::back_inserter(out), "{}", *labels.round);
    } else if (const auto* text = text_label(labels, i); *text) {
      key(kReservedLabels[i].key);
      json::write_string(out, **text);
    }
  }
  for (const json::Member& m : labels.extras) {
    key(m.key);
    // Extras may hold any JSON value, so they go through the general writer.
    json::write_compact(out, m.value);
  }
  out.push_back('}');
}

// Follows the same order and the same rule for skipping unset labels as write_labels, but copies
// the values and leaves the labels intact.
json::Object label_view(const Labels& labels) {
  json::Object view;
  // An upper bound, since unset reserved labels add nothing.
  view.reserve(kReservedLabels.size() + labels.extras.size());
  for (std::size_t i = 0; i < kReservedLabels.size(); ++i) {
    if (kReservedLabels[i].integer) {
      if (labels.round) view.push_back(std::string(kReservedLabels[i].key), json::Value(*labels.round));
    } else if (const auto* text = text_label(labels, i); *text) {
      view.push_back(std::string(kReservedLabels[i].key), json::Value(**text));
    }
  }
  for (const json::Member& m : labels.extras) view.push_back(m.key, m.value);
  return view;
}

}  // namespace qm::agent

namespace qm::agent {

json::Value Labels::json_schema(record::SchemaGen& gen) {
  // Read by the same index as kReservedLabels, so the second text describes `round`.
  static constexpr std::string_view kDocs[] = {
      "The run this event belongs to.",
      "The round within the run.",
      "The graph node being executed.",
      "The step within a node that runs several in sequence.",
      "Which member of a conversation produced the event.",
      "The persona that member is running under.",
  };
  json::Object properties;
  for (std::size_t i = 0; i < kReservedLabels.size(); ++i) {
    // The optional types make each reserved label's schema accept an unset value as well.
    json::Value schema = kReservedLabels[i].integer ? gen.schema_for<std::optional<std::uint64_t>>()
                                                    : gen.schema_for<std::optional<std::string>>();
    properties.push_back(std::string(kReservedLabels[i].key), record::SchemaGen::describe(std::move(schema), kDocs[i]));
  }
  return json::Object{
      {"type", "object"},
      {"properties", std::move(properties)},
      {"additionalProperties", true},
      {"description",
       "The reserved label keys, plus whatever else a producer stamped.\n\n"
       "Reserved keys are absent rather than empty when unknown, so an enricher can\n"
       "tell \"not stamped\" from \"stamped empty\". The extras are flattened beside\n"
       "them, in the order they were stamped."}};
}

json::Value subschema_labels(record::SchemaGen& gen) {
  return gen.reference("Labels", [](record::SchemaGen& g) { return Labels::json_schema(g); });
}

}  // namespace qm::agent
