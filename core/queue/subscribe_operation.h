// Following a queue's log as it grows, as `subscribe` does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/predicate/predicate.h"
#include "core/queue/queue.h"
#include "core/transport/position.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::queue {

// Takes each record read; false stops the following.
using RecordSink = std::function<bool(transport::Position position, const json::Value& record)>;

enum class SubscribeEnd {
  Admitted,  // a record `until` admits was handed over
  TimedOut,  // the time ran out first
  Stopped,   // the sink asked to stop
};

// How long one wait for the log to grow lasts at most, so that a deadline is
// looked at even when nothing is appended.
inline constexpr std::chrono::milliseconds kSubscribeSlice{1000};

// Hands every record of the log that is a JSON value (other lines are passed
// over) to `sink`, oldest first and each once, waiting for more when the log
// is read to its end, until `until` admits a record handed over, the sink
// stops, or `timeout_seconds` (none: no limit) have passed on the monotonic
// clock since the call without either.
QueueResult<SubscribeEnd> subscribe(RawQueue& queue, Env& env, const predicate::Predicate& until,
                                    std::optional<std::uint64_t> timeout_seconds, const RecordSink& sink);

}  // namespace qm::queue
