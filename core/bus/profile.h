// `Profile`: queues, grants, schemas and an append hook linked into the build
// under one name, which a configuration's `profile` picks (the program's
// messages call it a layout). It names itself, declares its queues, grants
// its authors ops, registers its schemas, and routes every record appended on
// a bus that names it. Profiles are stateless and held as shared handles;
// each operation computes a fresh answer.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bus/grants.h"
#include "core/queue/declared_queue.h"
#include "core/schema/registry.h"
#include "core/transport/names.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::bus {

// One record the route hook wants appended, and the queue it goes on.
struct Routed {
  transport::QueueName queue;
  json::Value record;
};

// The records to append, in order (possibly none), or the refusal text.
using RouteResult = std::expected<std::vector<Routed>, std::string>;

class Profile {
 public:
  virtual ~Profile() = default;

  // The word a configuration's `profile` names it by.
  virtual std::string name() const = 0;
  // The profile's queue declarations, each name once.
  virtual std::vector<queue::DeclaredQueue> queues() const = 0;
  // The op vocabulary, the declared authors' ops, and declared refusals.
  virtual Grants grants() const = 0;
  // A new registry holding the profile's schemas; never fails.
  virtual schema::SchemaRegistry schemas() const = 0;
  // The append hook: what appending `record` to `queue` (a declared queue of
  // the bus) turns into, judged against the bus's resolved `grants`. May send
  // the record elsewhere, split it, or route it nowhere. `env` is the clock
  // for any time stamp the profile writes.
  virtual RouteResult route(Env& env, const transport::QueueName& queue, json::Value record,
                            const Grants& grants) const = 0;
};

using SharedProfile = std::shared_ptr<const Profile>;

// The profiles a program links, in link order.
using Profiles = std::span<const SharedProfile>;

}  // namespace qm::bus
