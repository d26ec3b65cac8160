// Replying on a queue as `reply` does, in two steps around the reading of the
// reply: `reply_target` checks, before anything is read, that the queue takes
// replies and, for a reply to a claim, that a record is pending there;
// `send_reply` binds the reply and appends it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/exchange/replies.h"
#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::exchange {

// A queue that declares no `answers` queue takes no replies.
struct NoAnswersQueue {
  transport::QueueName queue;
  std::string message() const;
};

using ReplyRefusal = std::variant<NoAnswersQueue, bus::BusError>;

struct ReplyTarget {
  transport::QueueName queue;
  std::optional<transport::Position> claim;  // reply to the record pending at this claim
};

// The queue declared with `answers` (Undeclared, NoAnswersQueue otherwise),
// and the record pending at `claim` when one is given (the queue's Pending
// or Plain error otherwise).
std::expected<ReplyTarget, ReplyRefusal> reply_target(const bus::Bus& bus, const transport::QueueName& queue,
                                                      const std::optional<transport::Position>& claim);

// Binds the reply to the record pending at the target's claim
// (`reply_at_position`), else by `correlation` or as the one pending ask
// (`bind_reply`), and appends it.
bus::BusResult<BoundReply> send_reply(const bus::Bus& bus, Env& env, const ReplyTarget& target,
                                 const std::optional<Correlation>& correlation, json::Value reply);

}  // namespace qm::exchange
