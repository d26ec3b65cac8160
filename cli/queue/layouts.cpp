/*
 * Keeps the linked layouts in a function-local static, built once on the first call.
 */
#include "cli/queue/layouts.h"

#include "agent/layout/planner_channel.h"

namespace qm::cli {

bus::Layouts linked_layouts() {
  static const std::vector<bus::SharedProfile> layouts = {agent::planner_channel()};
  return layouts;
}

}  // namespace qm::cli
