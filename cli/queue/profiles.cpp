/*
 * Keeps the linked profiles in a function-local static, built once on the first call.
 */
#include "cli/queue/profiles.h"

#include "agent/profile/planner_channel.h"

namespace qm::cli {

bus::Profiles linked_profiles() {
  static const std::vector<bus::SharedProfile> profiles = {agent::planner_channel()};
  return profiles;
}

}  // namespace qm::cli
