// `QueueParts`, what a queue is made of once its configuration is resolved:
// its name, consumers, policy, answers queue, schema, claims predicate and
// whether it numbers its records. The bus builds it from its declaration;
// the queue reads it and never changes it.
#pragma once

#include <optional>
#include <vector>

#include "core/config/queue_config.h"
#include "core/predicate/predicate.h"
#include "core/schema/schema_id.h"
#include "core/transport/names.h"

namespace qm::queue {

struct QueueParts {
  transport::QueueName name;
  std::vector<transport::ConsumerName> consumers = {transport::ConsumerName::DEFAULT};
  // Only `supersede_on`, `hold_pending`, `blocking_first` and `projection`
  // count here; an unset flag is false. None: no policy at all.
  std::optional<config::PolicyConfig> policy;
  std::optional<transport::QueueName> answers;
  std::optional<schema::SchemaId> schema;
  std::optional<predicate::Predicate> claims;
  bool numbered = false;

  bool hold_pending() const { return policy && policy->hold_pending.value_or(false); }
  bool blocking_first() const { return policy && policy->blocking_first.value_or(false); }
  const config::Supersede* supersede_on() const {
    return policy && policy->supersede_on ? &*policy->supersede_on : nullptr;
  }
  const transport::DocumentName* projection() const {
    return policy && policy->projection ? &*policy->projection : nullptr;
  }
  // A queue with state holds pending records, claims blocking records first,
  // supersedes or keeps a projection; every other queue is plain.
  bool has_state() const {
    return hold_pending() || blocking_first() || supersede_on() != nullptr || projection() != nullptr;
  }
};

}  // namespace qm::queue
