/*
 * Reads a written predicate from a JSON value or a YAML node, calling itself for nested ones. An
 * object is matched by key name and a JSON array by position, and both hand an index to
 * `read_key`, which fills one member of the wire. Only names, types and repeats are checked here;
 * how many operators are named is left to `parse_predicate`.
 */
#include "core/predicate/predicate_wire.h"

#include <array>
#include <string_view>

namespace qm::record {

namespace {

using predicate::PredicateWire;

// The order is fixed: an index here is the place in the array form and the case in `read_key`.
constexpr std::array<std::string_view, 7> kKeys = {"field", "equals", "present", "non_empty", "all", "any", "not"};
constexpr std::string_view kExpected = "struct PredicateWire";

// Reads the value of key `index` at `node` into `wire`; null leaves every key
// but `equals` unnamed.
std::expected<void, RecordError> read_key(std::size_t index, const Node& node, PredicateWire& wire) {
  auto take = [](auto read, auto& into) -> std::expected<void, RecordError> {
    if (!read) return std::unexpected(std::move(read.error()));
    into = std::move(*read);
    return {};
  };
  switch (index) {
    case 0: return take(Traits<std::optional<predicate::FieldPath>>::read(node), wire.field);
    // Read as a plain value and not as an optional, so a null still sets `equals`.
    case 1: return take(Traits<json::Value>::read(node), wire.equals);
    case 2: return take(Traits<std::optional<bool>>::read(node), wire.present);
    case 3: return take(Traits<std::optional<bool>>::read(node), wire.non_empty);
    case 4: return take(Traits<std::optional<std::vector<PredicateWire>>>::read(node), wire.all);
    case 5: return take(Traits<std::optional<std::vector<PredicateWire>>>::read(node), wire.any);
    default: {
      // `not_` is a pointer, not an optional, so null is handled by hand.
      if (node.value().is_null()) return {};
      auto inner = Traits<PredicateWire>::read(node);
      if (!inner) return std::unexpected(std::move(inner.error()));
      wire.not_ = std::make_unique<PredicateWire>(std::move(*inner));
      return {};
    }
  }
}

// Keys past the end of a short array stay unnamed: `["a",5]` sets `field` and `equals` alone.
Result<PredicateWire> read_positional(const Node& node) {
  const json::Array& items = node.value().as_array();
  if (items.size() > kKeys.size()) return std::unexpected(node.invalid_length(items.size(), "fewer elements in array"));
  PredicateWire wire;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (auto r = read_key(i, node.element(i), wire); !r) return std::unexpected(std::move(r.error()));
  return wire;
}

}  // namespace

Result<PredicateWire> Traits<PredicateWire>::read(const Node& node) {
  // A YAML sequence falls through to `object_of`, which refuses it as the wrong type.
  if (node.value().is_array() && !node.is_yaml()) return read_positional(node);
  RecordError error;
  const json::Object* object = object_of(node, kExpected, error);
  if (!object) return std::unexpected(std::move(error));
  PredicateWire wire;
  // Kept apart from the wire, where a key given as null leaves no trace: a second `present` after
  // `present: null` is still a repeat.
  bool seen[kKeys.size()] = {};
  for (const json::Member& m : *object) {
    std::size_t index = 0;
    while (index < kKeys.size() && kKeys[index] != m.key) ++index;
    if (index == kKeys.size()) return std::unexpected(node.unknown_field(m, kKeys));
    if (seen[index]) return std::unexpected(node.duplicate_field(m));
    seen[index] = true;
    if (auto r = read_key(index, node.member(m), wire); !r) return std::unexpected(std::move(r.error()));
  }
  return wire;
}

}  // namespace qm::record

namespace qm::predicate {

std::expected<PredicateWire, record::RecordError> predicate_wire_from_value(const json::Value& value) {
  return record::Traits<PredicateWire>::read(record::Node::root(value));
}

std::expected<PredicateWire, record::RecordError> predicate_wire_from_yaml(const record::Node& node) {
  return record::Traits<PredicateWire>::read(node);
}

}  // namespace qm::predicate
