// `planner-channel`, the one profile the build links: its four queues
// (`surfaces`, `replies`, `commands`, `command-outcomes`), its one author
// `planner` granted the twelve ops, the agent schema catalogue, and its
// append hook (route.h). `PlannerChannel` holds nothing: every operation
// builds its answer afresh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/bus/profile.h"
#include "core/queue/declared_queue.h"

namespace qm::agent {

// The queue declarations, always in this order: `surfaces` (the one queue
// with state: holds a pending surface, claims blocking ones first, a
// "check-in" surface supersedes waiting ones of the same source, projection
// `queue.json`, answered on `replies`), `replies` (numbered; claims skip a
// pure edit envelope), `commands` (numbered), `command-outcomes` (plain).
std::vector<queue::DeclaredQueue> declare_channel_queues();

class PlannerChannel final : public bus::Profile {
 public:
  std::string name() const override;  // "planner-channel"
  std::vector<queue::DeclaredQueue> queues() const override;
  bus::Grants grants() const override;
  schema::SchemaRegistry schemas() const override;
  bus::RouteResult route(Env& env, const transport::QueueName& queue, json::Value record,
                         const bus::Grants& grants) const override;
};

// A new shared handle to the profile.
bus::SharedProfile planner_channel();

}  // namespace qm::agent
