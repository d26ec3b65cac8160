// Replies: binding a reply to a pending ask (by correlation, or as the one
// ask pending) or to the record pending at a claim position, appending it on
// the answers queue, and releasing the question queue's pending slot. The
// binding is checked again, and the reply appended and the slot released,
// inside the answers queue's exclusive section (with the question queue's
// nested in it), so of replies racing for one question exactly one answers.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/exchange/asks.h"
#include "core/exchange/send.h"
#include "platform/env/env.h"

namespace qm::exchange {

// The question a reply was bound to.
struct BoundQuestion {
  std::optional<std::uint64_t> id;
  transport::Position position;  // its log line, or its claim
  json::Value record;
};

struct BoundReply {
  BoundQuestion question;
  std::optional<Correlation> correlation;
  std::vector<Landing> sent;  // every reply record appended, in order
  bool answered = false;      // one of them landed on the answers queue
};

bus::BusResult<BoundReply> bind_reply(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                      const std::optional<Correlation>& correlation, json::Value reply);

bus::BusResult<BoundReply> reply_at_position(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                             transport::Position position, json::Value reply);

struct AppendedReply {
  std::vector<Landing> sent;
  std::optional<transport::Position> on_answers;  // the last landing on the answers queue
};

// Routes the reply, sets `correlation` on every routed object bound for the
// answers queue, judges, and pushes in order.
bus::BusResult<AppendedReply> append_reply(const bus::Bus& bus, Env& env, const transport::QueueName& answers,
                                           const std::optional<Correlation>& correlation, json::Value reply);

// "nothing is pending there", or "pending there: " and the first 8
// correlations, with " and N more" beyond them.
std::string pending_there_message(std::span<const AskRecord> pending);

}  // namespace qm::exchange
