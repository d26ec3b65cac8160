// The bodies of `send` and `validate` on an opened bus: route a record
// through the profile, judge it by the validators, and (for `send`) append
// what the routing produced.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/queue/queue.h"
#include "core/transport/position.h"
#include "core/validator/verdict.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::exchange {

// Where one appended record landed.
struct Landing {
  transport::QueueName queue;
  transport::Position position;
  std::optional<std::uint64_t> id;
};

// One appended record: the queue it landed on and what the push gave.
struct Sent {
  transport::QueueName queue;
  queue::StoredRecord stored;

  Landing landing() const { return Landing{queue, stored.position, stored.id}; }
};

// Routes, judges once (the record as given), then pushes every routed record
// in order. A refusal appends nothing; a failing push ends the call, leaving
// the records before it appended.
bus::BusResult<std::vector<Sent>> send_record(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                              json::Value record);

// Routes and judges; appends nothing. A refusal is a result here.
bus::BusResult<validator::Verdict> run_validate(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                                json::Value record);

// Pushes routed records in order, each on its own declared queue; inside an
// exclusive section, through its `view`.
bus::BusResult<std::vector<Sent>> push_routed(const bus::Bus& bus, Env& env, std::vector<bus::Routed> routed,
                                              transport::Transport* view = nullptr);

}  // namespace qm::exchange
