// `DeclaredQueue`: the resolved form of one queue and its `QueuePolicy`. A
// profile declares its queues in it, a `Bus` holds one per queue once the
// configuration's queue blocks are merged in, and a `RawQueue` runs on it
// and never changes it.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/predicate/field_path.h"
#include "core/predicate/predicate.h"
#include "core/schema/schema_id.h"
#include "core/transport/names.h"

namespace qm::queue {

// A record entering the queue removes the waiting records that hold the same
// value at `key` (only when `when`, if set, admits it).
struct Supersede {
  predicate::FieldPath key;
  std::optional<predicate::Predicate> when;
};

struct QueuePolicy {
  std::optional<Supersede> supersede_on;
  bool hold_pending = false;    // a claimed blocking record holds the pending slot until answered
  bool blocking_first = false;  // claims hand out blocking records first
  std::optional<transport::DocumentName> projection;  // the document the state is kept in

  // A queue with state sets hold_pending or blocking_first, or names
  // supersede_on or projection; every other queue is plain.
  bool has_state() const { return hold_pending || blocking_first || supersede_on || projection; }
};

// The one consumer `default`: the consumers of a queue nobody declared otherwise.
inline std::vector<transport::ConsumerName> default_consumers() { return {transport::ConsumerName::DEFAULT}; }

struct DeclaredQueue {
  // The default declaration: consumer `default`, plain, nothing else set.
  explicit DeclaredQueue(transport::QueueName queue_name)
      : name(std::move(queue_name)), consumers(default_consumers()) {}

  transport::QueueName name;
  std::vector<transport::ConsumerName> consumers;
  QueuePolicy policy;
  std::optional<transport::QueueName> answers;  // where replies to this queue's asks go
  std::optional<schema::SchemaId> schema;       // none: records are not checked against a schema
  std::optional<predicate::Predicate> claims;   // a claim on a plain queue takes only what this admits
  bool numbered = false;                        // a push on a plain queue gives the record an `id`
};

}  // namespace qm::queue
