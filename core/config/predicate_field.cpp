// Reading a predicate-valued configuration key.
#include "core/config/predicate_field.h"

namespace qm::record {

// Reads a predicate in two steps: an error from the wire reading passes through unchanged, while a
// parse refusal becomes an error placed by `node`.
Result<predicate::Predicate> Traits<predicate::Predicate>::read(const Node& node) {
  auto wire = predicate::predicate_wire_from_yaml(node);
  if (!wire) return std::unexpected(std::move(wire.error()));
  auto parsed = predicate::parse_predicate(std::move(*wire));
  if (!parsed) return std::unexpected(node.custom(std::move(parsed.error())));
  return std::move(*parsed);
}

}  // namespace qm::record
