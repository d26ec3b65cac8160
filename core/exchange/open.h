// Opening a declared queue of a bus as a `RawQueue`, and routing a record
// through the bus's profile. Opening touches no storage and starts nothing.
#pragma once

#include <vector>

#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/queue/queue.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::exchange {

// The declared queue bound to the bus's transport and registry; Undeclared
// (listing the declared names) for any other name.
bus::BusResult<queue::RawQueue> open_queue(const bus::Bus& bus, const transport::QueueName& queue);
// The same, its notices written to standard error as "quillmere: " lines.
bus::BusResult<queue::RawQueue> open_queue(const bus::Bus& bus, Env& env, const transport::QueueName& queue);

// Where `record`, sent to `queue`, goes: the profile's route hook decides,
// or without a profile the record stays on its queue. A queue that keeps
// state or numbers its records takes only JSON objects.
bus::BusResult<std::vector<bus::Routed>> route_record(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                                      json::Value record);

}  // namespace qm::exchange
