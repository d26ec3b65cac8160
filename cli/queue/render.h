// The one-line answers of the queue verbs, as compact JSON: where a record
// landed, a claimed record, a verdict, how an ask ended, how a reply ended.
// Keys come in a fixed order; a key with nothing to say is left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ask/correlation.h"
#include "core/exchange/send.h"
#include "core/transport/names.h"
#include "core/transport/position.h"
#include "core/validator/verdict.h"
#include "platform/json/value.h"

namespace qm::cli {

// {"queue":…,"position":…,"id":…}
void write_landing(std::string& out, const exchange::Landing& landing);

struct ClaimedView {
  const transport::QueueName& queue;
  transport::Position position;
  std::optional<std::uint64_t> id;
  const json::Value& record;
};
// {"queue":…,"position":…,"id":…,"record":…}
void write_claimed_record(std::string& out, const ClaimedView& claimed);

// {"queue":…,"verdict":"pass"|"refuse"|"unjudged","reason":…}
std::string render_verdict(const transport::QueueName& queue, const validator::Verdict& verdict);

struct AskOutcomeView {
  enum class Kind { Reply, Timeout, Abandoned, Refused };
  Kind kind;
  const ask::Correlation* correlation = nullptr;  // absent only for a refusal before raising
  const json::Value* reply = nullptr;             // Reply
  std::string_view reason;                        // Refused
};
std::string render_ask_outcome(const AskOutcomeView& outcome);

// {"answered":…|null,"correlation":…,"sent":[…]}
std::string render_reply_outcome(const std::optional<ClaimedView>& answered, const ask::Correlation* correlation,
                                 std::span<const exchange::Landing> sent);

}  // namespace qm::cli
