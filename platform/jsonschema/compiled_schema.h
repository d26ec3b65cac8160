// The compiled form of a schema: a flat table of nodes that refer to each
// other by index, one per schema object or boolean reached from the root,
// with everything validation needs copied out of the document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/value.h"
#include "platform/jsonschema/numbers.h"
#include "platform/jsonschema/property_table.h"
#include "platform/jsonschema/regex.h"

namespace qm::jsonschema {

// Bits of `type`.
enum TypeBit : std::uint8_t {
  kTypeNull = 1 << 0,
  kTypeBoolean = 1 << 1,
  kTypeObject = 1 << 2,
  kTypeArray = 1 << 3,
  kTypeNumber = 1 << 4,
  kTypeString = 1 << 5,
  kTypeInteger = 1 << 6,
};

// Which keywords a node holds, so validation skips absent groups at once.
enum Has : std::uint64_t {
  kConst = 1ULL << 0,
  kEnum = 1ULL << 1,
  kMultipleOf = 1ULL << 2,
  kMaximum = 1ULL << 3,
  kExclusiveMaximum = 1ULL << 4,
  kMinimum = 1ULL << 5,
  kExclusiveMinimum = 1ULL << 6,
  kMaxLength = 1ULL << 7,
  kMinLength = 1ULL << 8,
  kPattern = 1ULL << 9,
  kMaxItems = 1ULL << 10,
  kMinItems = 1ULL << 11,
  kUniqueItems = 1ULL << 12,
  kPrefixItems = 1ULL << 13,
  kItems = 1ULL << 14,
  kContains = 1ULL << 15,
  kMaxProperties = 1ULL << 16,
  kMinProperties = 1ULL << 17,
  kRequired = 1ULL << 18,
  kDependentRequired = 1ULL << 19,
  kProperties = 1ULL << 20,
  kPatternProperties = 1ULL << 21,
  kAdditionalProperties = 1ULL << 22,
  kPropertyNames = 1ULL << 23,
  kDependentSchemas = 1ULL << 24,
  kRef = 1ULL << 25,
  kDynamicRef = 1ULL << 26,
  kAllOf = 1ULL << 27,
  kAnyOf = 1ULL << 28,
  kOneOf = 1ULL << 29,
  kNot = 1ULL << 30,
  kIf = 1ULL << 31,
  kUnevaluatedItems = 1ULL << 32,
  kUnevaluatedProperties = 1ULL << 33,
};

inline constexpr std::uint64_t kNumberKeywords =
    kMultipleOf | kMaximum | kExclusiveMaximum | kMinimum | kExclusiveMinimum;
inline constexpr std::uint64_t kStringKeywords = kMaxLength | kMinLength | kPattern;
inline constexpr std::uint64_t kArrayKeywords =
    kMaxItems | kMinItems | kUniqueItems | kPrefixItems | kItems | kContains;
inline constexpr std::uint64_t kObjectKeywords = kMaxProperties | kMinProperties | kRequired | kDependentRequired |
                                                 kProperties | kPatternProperties | kAdditionalProperties |
                                                 kPropertyNames | kDependentSchemas;
inline constexpr std::uint64_t kInPlaceKeywords = kRef | kDynamicRef | kAllOf | kAnyOf | kOneOf | kNot | kIf;
inline constexpr std::uint64_t kLeafKeywords = kConst | kEnum | kNumberKeywords | kStringKeywords;

// Keywords as written, kept apart from the node for messages only.
struct NodeText {
  json::Value type, enum_values;
  json::Value multiple_of, maximum, exclusive_maximum, minimum, exclusive_minimum;
};

struct NamedNode {
  std::string name;
  NodeId node = kNoNode;
};

struct PatternNode {
  std::uint32_t regex = 0;
  NodeId node = kNoNode;
};

struct Dependency {
  std::string name;
  std::vector<std::string> required;
};

// Fields in the order validation reaches for them, the checks of a value
// itself first, so that a leaf check touches few cache lines.
struct Node {
  bool is_boolean = false;  // a `true` or `false` schema
  bool boolean_value = true;
  bool leaf = false;       // only checks of the value itself: nothing below it or in place
  // The target of a reference: reachable by more than one path, so it may be
  // evaluated at one instance location many times, and its outcomes are worth
  // remembering.
  bool shared = false;
  std::uint8_t types = 0;  // `type` bits; 0 = no `type`
  std::uint32_t resource = 0;
  std::uint64_t has = 0;
  std::uint32_t pattern = 0;
  std::uint64_t max_length = 0, min_length = 0;
  Number multiple_of, maximum, exclusive_maximum, minimum, exclusive_minimum;

  PropertyTable properties;  // names of `properties` and `required`
  std::uint64_t required_mask = 0;  // the bits of required names in `properties`
  NodeId additional_properties = kNoNode;
  NodeId items = kNoNode;
  NodeId ref = kNoNode;
  NodeId contains = kNoNode;
  std::uint64_t max_items = 0, min_items = 0;
  std::uint64_t max_properties = 0, min_properties = 0;
  std::uint64_t min_contains = 1;
  std::uint64_t max_contains = UINT64_MAX;
  std::vector<NodeId> prefix_items;
  std::vector<NodeId> all_of, any_of, one_of;
  NodeId not_ = kNoNode;
  NodeId if_ = kNoNode, then_ = kNoNode, else_ = kNoNode;
  NodeId dynamic_ref = kNoNode;      // the static target of `$dynamicRef`
  std::int32_t dynamic_anchor = -1;  // its anchor, when the target holds a matching `$dynamicAnchor`
  NodeId property_names = kNoNode;
  NodeId unevaluated_items = kNoNode, unevaluated_properties = kNoNode;
  std::vector<PatternNode> pattern_properties;
  std::vector<std::string> required;
  std::vector<std::string> required_unindexed;  // required names past the 64 bits
  std::vector<Dependency> dependent_required;
  std::vector<NamedNode> dependent_schemas;
  json::Value const_value;
  std::vector<json::Value> enum_values;
  std::unique_ptr<NodeText> text;  // when any keyword above was written with a value to show
};

// A schema resource (the document or a subschema with `$id`) and the
// `$dynamicAnchor`s it declares, by interned anchor name.
struct Resource {
  std::vector<std::pair<std::int32_t, NodeId>> dynamic_anchors;

  NodeId dynamic_anchor(std::int32_t name) const {
    for (const auto& [n, node] : dynamic_anchors)
      if (n == name) return node;
    return kNoNode;
  }
};

struct CompiledSchema {
  std::vector<Node> nodes;
  std::vector<Resource> resources;
  std::vector<Regex> regexes;
  NodeId root = kNoNode;
  // Whether some `$dynamicRef` is dynamic: outcomes then depend on the
  // resources in scope, not on the schema and instance location alone.
  bool dynamic_scope = false;
};

}  // namespace qm::jsonschema
