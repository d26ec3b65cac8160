// A predicate as written: `field` and the six operators, each optional, read
// from a JSON value or a YAML mapping before it is parsed into a Predicate.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "core/predicate/field_path.h"
#include "platform/json/value.h"
#include "platform/record/traits.h"

namespace qm::predicate {

struct PredicateWire {
  std::optional<FieldPath> field;
  // Named whenever the key is there: an `equals` of null asks for a null.
  std::optional<json::Value> equals;
  std::optional<bool> present;
  std::optional<bool> non_empty;
  std::optional<std::vector<PredicateWire>> all;
  std::optional<std::vector<PredicateWire>> any;
  std::unique_ptr<PredicateWire> not_;  // the `not` key
};

// Reads a predicate arriving as a parsed JSON value: an object, or an array of
// at most seven values taken by position in the key order above.
std::expected<PredicateWire, record::RecordError> predicate_wire_from_value(const json::Value& value);

// Reads a predicate at a node of a located document. A YAML node must be a
// mapping (a value left empty reads as one with no keys); a repeated key is
// refused.
std::expected<PredicateWire, record::RecordError> predicate_wire_from_yaml(const record::Node& node);

}  // namespace qm::predicate

namespace qm::record {

template <>
struct Traits<predicate::PredicateWire> {
  static Result<predicate::PredicateWire> read(const Node& node);
};

}  // namespace qm::record
