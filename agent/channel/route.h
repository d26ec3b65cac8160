// The planner channel's append hook: what a record appended to one of the
// channel's queues turns into. Surfaces are stamped (`about` becomes
// `workstream`, `queued_at` is filled); a reply envelope is checked against
// the bus's resolved grants and split into a command envelope on `commands`
// and a queued reply on `replies`; a command envelope is checked against the
// grants; records for any other queue pass unchanged. A refusal is one text,
// which the queue layer reports after the queue's name. Apart from its one
// clock reading the hook is a pure function of its arguments.
#pragma once

#include <cstdint>

#include "core/bus/grants.h"
#include "core/bus/profile.h"
#include "core/transport/names.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::agent {

// The UTC wall clock in whole milliseconds since 1970; 0 before that.
std::uint64_t epoch_millis(Env& env);

// The hook: dispatches by the queue's exact name.
bus::RouteResult route_channel_record(Env& env, const transport::QueueName& queue, json::Value record,
                                      const bus::Grants& grants);

// Checks `value` as a reply envelope and splits it: the `commands` record
// (when it carries commands) first, then the `replies` record (unless it is
// a pure edit envelope). `at` stamps the queued reply.
bus::RouteResult check_reply_envelope(const json::Value& value, const bus::Grants& grants, std::uint64_t at);

}  // namespace qm::agent
