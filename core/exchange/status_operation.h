// What the queues of a bus hold, as `status` reports them.
#pragma once

#include <optional>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/queue/status.h"
#include "core/transport/names.h"

namespace qm::exchange {

// The status of `queue`, or without one of every queue the bus declares, in
// name order; Undeclared for a queue the bus does not declare.
bus::BusResult<std::vector<queue::QueueStatus>> queue_statuses(const bus::Bus& bus,
                                                               const std::optional<transport::QueueName>& queue);

}  // namespace qm::exchange
