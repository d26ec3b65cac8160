// Command validators: outside programs that judge a record before it lands
// on a queue. Each gets the record as one line of compact JSON on its
// standard input (fed by a writer thread, so it may write any amount to
// standard error first) and answers by its exit status: 0 passes, 1 refuses
// with the reason on standard error, anything else (another status, a
// signal, a program that cannot be started) gives no judgement. Every fault
// is a verdict; judging never fails.
//
// The child runs without a shell, with the program's environment plus
// QUILLMERE_VALIDATE_QUEUE (the judging queue) and
// QUILLMERE_VALIDATE_CORRELATION (only when the caller has a correlation;
// otherwise removed, so an inherited value never reaches the child).
//
// A validator with a pass cache runs its bar fingerprint command on every
// judgement; a message already passed under the same bar passes without a
// validator run (see pass_cache.h). Processes and the environment are
// reached through `Env`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/transport/names.h"
#include "core/validator/verdict.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::validator {

// A configured command validator: argument vector, optional pass cache and
// optional `when` test. The bus holds them per queue, shared and read-only.
using CommandValidator = bus::ConfiguredValidator;
using ValidatorList = std::vector<bus::SharedValidator>;

// What a validator run knows besides the message.
struct ValidatorContext {
  transport::QueueName queue;  // for a routed record, the queue it is routed to
  std::optional<ask::Correlation> correlation;
};

// The name of the thread that feeds a validator its message.
inline constexpr std::string_view kWriterThreadName = "quillmere-validator-stdin";

// Whether the validator's `when` lets it judge `message`: always without
// one; `carries`: the value at the path is non-empty (false and 0 count,
// null and empty texts, arrays and objects do not); a predicate: it holds.
bool applies(const CommandValidator& validator, const json::Value& message);

// Pass when the validator does not apply (nothing is started); otherwise
// the message as compact JSON to `run_command_validator`.
Verdict judge(const CommandValidator& validator, const json::Value& message, const ValidatorContext& context,
              Env& env);

// Judges `text` (the message's compact JSON, without a line end), using and
// filling the pass cache when the validator has one.
Verdict run_command_validator(const CommandValidator& validator, std::string_view text,
                              const ValidatorContext& context, Env& env);

// The bar fingerprint: the command's standard output, decoded as UTF-8
// (invalid sequences replaced) and trimmed; nothing when the vector is
// empty, the command cannot run, exits other than 0 or prints only white
// space.
std::optional<std::string> run_bar_fingerprint(const std::vector<std::string>& command, Env& env);

// Every validator of `validators` in order, each run even after a refusal,
// folded into one verdict; no validators: a pass.
Verdict judge_on_queue(const ValidatorList& validators, const transport::QueueName& queue,
                       const std::optional<ask::Correlation>& correlation, const json::Value& message, Env& env);

// `record` by the validators of the queue it is addressed to, then every
// routed record bound for another queue by that queue's validators (a routed
// copy on the addressed queue is not judged again), folded in that order.
Verdict judge_record(const bus::Bus& bus, const transport::QueueName& addressed, const json::Value& record,
                     std::span<const bus::Routed> routed, const std::optional<ask::Correlation>& correlation,
                     Env& env);

}  // namespace qm::validator
