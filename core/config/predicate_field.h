// A record predicate as a configuration value (`claims`, `supersede_on.when`):
// read in its written form at the node, then parsed; a parse refusal is the
// reader's error at the mapping that holds the value.
#pragma once

#include "core/predicate/predicate.h"
#include "platform/record/traits.h"

namespace qm::record {

template <>
struct Traits<predicate::Predicate> {
  static Result<predicate::Predicate> read(const Node& node);
};

}  // namespace qm::record
