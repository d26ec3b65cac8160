// Asking on a queue as `ask` does, in two steps around the moment the caller
// makes the question's correlation known: `pose_question` raises a new
// question or listens again for an earlier one; `await_answer` waits for its
// reply and, when the wait gives up, leaves a question this ask holds
// abandoned, so that a later listener of its asker takes it back.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/exchange/asks.h"
#include "core/bus/bus_error.h"
#include "core/transport/names.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::exchange {

struct AskRequest {
  transport::QueueName queue;
  std::optional<Asker> asker;
  std::optional<Address> about;  // a new question only
  bool blocking = false;         // a new question only
};

// A new question to raise, or the correlation of an earlier one to listen
// for again.
using AskSubject = std::variant<json::Value, Correlation>;

struct PosedQuestion {
  RaisedQuestion question;
  // The ask holds the question: it raised it, or its own asker took it back.
  bool holds = false;
};

// `run_ask` for a new question, `listen_again` for a correlation.
bus::BusResult<PosedQuestion> pose_question(const bus::Bus& bus, Env& env, const AskRequest& request,
                                            AskSubject subject);

// `await_reply` until `timeout_seconds` (none: for ever) have passed on the
// monotonic clock. A held question whose wait timed out or failed is left
// abandoned, at best effort: the outcome stands either way.
AwaitOutcome await_answer(const bus::Bus& bus, Env& env, PosedQuestion& posed,
                          std::optional<std::uint64_t> timeout_seconds);

}  // namespace qm::exchange
