// One frame of a codec session: `handle_frame` parses it, selects its entry
// by the codec's `select` path, validates it against the entry's schema, and
// runs the first binding that holds (answer, refuse, raise or ask). It gives
// the answer line's value or a `FrameRefusal`; raising and asking go through
// `raise_for_frame` and `ask_for_frame` on the session's queue.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/codec/codec.h"
#include "core/exchange/asks.h"
#include "core/exchange/send.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::serve {

// The reply window when a codec sets none.
inline constexpr std::uint64_t kDefaultReplyWindowSeconds = 30;

struct ServeSettings {
  std::optional<ask::Asker> asker;
  std::optional<ask::Address> about;
  std::uint64_t reply_window_seconds = kDefaultReplyWindowSeconds;
  std::optional<std::uint64_t> bound_seconds;
};

// What a frame handler works on, lent for each frame.
struct ServeSession {
  const bus::Bus& bus;
  Env& env;
  const transport::QueueName& queue;
  const ServeSettings& settings;
  std::vector<exchange::RaisedQuestion> asked;  // every question raised, in asking order
};

struct FrameRefusal {
  // Refused: the frame does not fit the codec (exit status 2).
  // Failed: the queue refused an action, or a raise ended with `fail` (exit status 1).
  enum class Kind : std::uint8_t { Refused = 0, Failed = 1 };
  Kind kind = Kind::Refused;
  std::string message;
};

using FrameResult = std::expected<json::Value, FrameRefusal>;

FrameResult handle_frame(const codec::Codec& codec, std::string_view line, ServeSession& session);

// Appends the rendered record to the session's queue, adding the session's
// asker and address to an object that lacks them.
bus::BusResult<std::vector<exchange::Sent>> raise_for_frame(ServeSession& session, json::Value record);

struct FrameAsked {
  ask::Correlation correlation;
  exchange::AwaitOutcome outcome;
};

// Raises the record as a question on the session's queue and waits for its
// reply at most the session's reply window. A raised question joins
// `session.asked` whatever the outcome.
bus::BusResult<FrameAsked> ask_for_frame(ServeSession& session, json::Value record, bool blocking);

FrameRefusal refused_raise_error(const bus::BusError& error);
FrameRefusal refused_question_error(const bus::BusError& error);

}  // namespace qm::serve
