#include "core/validator/validator.h"

#include <fmt/format.h>

#include "core/predicate/predicate.h"
#include "core/validator/pass_cache.h"
#include "platform/json/writer.h"
#include "platform/process/process.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"

namespace qm::validator {

namespace {

// Where a program name is looked for when PATH is not set, as the C library
// does.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

std::string joined(const std::vector<std::string>& command) { return fmt::format("{}", fmt::join(command, " ")); }

// `command` ready to start: its program found on the environment's PATH.
process::Result<process::SpawnOptions> start_options(const std::vector<std::string>& command, Env& env) {
  auto program = process::find_program(command.front(), env.get("PATH").value_or(std::string(kDefaultPath)));
  if (!program) return std::unexpected(program.error());
  process::SpawnOptions options;
  options.program = *program;
  options.args.assign(command.begin() + 1, command.end());
  options.environment.base = env.variables();
  // A validator and its fingerprint command keep nothing of their own and
  // may wait for ever: neither may outlive the program that waits for it.
  options.end_with_parent = true;
  return options;
}

// How the child ended, for "exited {}": its status, or the signal that
// ended it.
std::string exit_text(const process::Exit& exit) {
  if (exit.status) return fmt::format("{}", static_cast<std::int32_t>(*exit.status));
  const char* abbreviation = process::signal_abbreviation(exit.signal);
  if (abbreviation == nullptr) return fmt::format("by signal {}", exit.signal);
  return fmt::format("by signal {} (SIG{})", exit.signal, abbreviation);
}

Verdict verdict_of(const std::vector<std::string>& command, const process::Ran& ran) {
  std::string said = text::to_lossy_utf8(ran.err);
  std::string_view trimmed = text::trim_white_space(said);
  if (ran.exit.status == 0) return Verdict::Pass{};
  if (ran.exit.status == 1) {
    if (!trimmed.empty()) return Verdict::Refused{std::move(said)};
    return Verdict::Refused{
        fmt::format("the validator `{}` refused the message and wrote no reason on stderr", joined(command))};
  }
  std::string tail = trimmed.empty() ? std::string() : fmt::format("; it said: {}", trimmed);
  return Verdict::Unjudged{fmt::format("the validator `{}` exited {}, which is neither a pass (0) nor a refusal (1){}",
                                       joined(command), exit_text(ran.exit), tail)};
}

}  // namespace

bool applies(const CommandValidator& validator, const json::Value& message) {
  if (!validator.when) return true;
  if (auto carries = std::get_if<config::When::Carries>(&validator.when->test)) {
    // The record predicate `non_empty` expecting true, applied to the value.
    return predicate::evaluate_predicate(predicate::Predicate(predicate::Predicate::NonEmpty{carries->path, true}),
                                         message);
  }
  return predicate::evaluate_predicate(std::get<config::When::Predicate>(validator.when->test).test, message);
}

Verdict judge(const CommandValidator& validator, const json::Value& message, const ValidatorContext& context,
              Env& env) {
  if (!applies(validator, message)) return Verdict::Pass{};
  // The compact writer cannot fail (a non-finite float is written as null),
  // so there is no "could not be written as JSON" case to report.
  return run_command_validator(validator, json::to_compact(message), context, env);
}

std::optional<std::string> run_bar_fingerprint(const std::vector<std::string>& command, Env& env) {
  if (command.empty()) return std::nullopt;
  auto options = start_options(command, env);
  if (!options) return std::nullopt;
  options->in = process::Stream::Null;
  options->out = process::Stream::Pipe;
  options->err = process::Stream::Null;
  auto ran = env.run(*options, {}, process::RunLimits{});
  if (!ran || ran->exit.status != 0) return std::nullopt;
  std::string decoded = text::to_lossy_utf8(ran->out);
  std::string_view trimmed = text::trim_white_space(decoded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Verdict run_command_validator(const CommandValidator& validator, std::string_view text,
                              const ValidatorContext& context, Env& env) {
  std::optional<PassKey> key;
  if (validator.cache) {
    if (auto fingerprint = run_bar_fingerprint(validator.cache->bar_fingerprint, env)) {
      // A digest the library cannot compute means no cache, like a missing
      // fingerprint.
      if (auto made = make_pass_key(validator.command, text, std::move(*fingerprint))) key = std::move(*made);
    }
  }
  if (key && stored_pass_holds(validator.cache->dir, *key)) return Verdict::Pass{};

  const auto& command = validator.command;
  if (command.empty())
    return Verdict::Unjudged{"a command validator names no command; give its argv, the program first"};

  auto options = start_options(command, env);
  if (!options)
    return Verdict::Unjudged{
        fmt::format("the validator `{}` could not be run: {}", joined(command), options.error().detail)};
  options->in = process::Stream::Pipe;
  options->out = process::Stream::Null;
  options->err = process::Stream::Pipe;
  options->environment.set.emplace_back("QUILLMERE_VALIDATE_QUEUE", context.queue.text());
  if (context.correlation)
    options->environment.set.emplace_back("QUILLMERE_VALIDATE_CORRELATION", context.correlation->text());
  else
    options->environment.unset.emplace_back("QUILLMERE_VALIDATE_CORRELATION");

  std::string input;
  input.reserve(text.size() + 1);
  input.append(text);
  input.push_back('\n');
  process::RunLimits limits;
  limits.writer_thread_name = std::string(kWriterThreadName);
  // A child that exits without reading its input is not a fault: the writer
  // gives up on EPIPE and the exit status decides.
  auto ran = env.run(*options, input, limits);
  if (!ran) {
    const auto& error = ran.error();
    if (error.operation == "start")
      return Verdict::Unjudged{fmt::format("the validator `{}` could not be run: {}", joined(command), error.detail)};
    if (error.operation == "write to")
      return Verdict::Unjudged{
          fmt::format("the validator `{}` could not receive its message: {}", joined(command), error.detail)};
    return Verdict::Unjudged{fmt::format("the validator `{}` did not finish: {}", joined(command), error.detail)};
  }

  Verdict verdict = verdict_of(command, *ran);
  // A pass that cannot be stored is still a pass.
  if (verdict.passed() && key) (void)store_pass(validator.cache->dir, *key);
  return verdict;
}

Verdict judge_on_queue(const ValidatorList& validators, const transport::QueueName& queue,
                       const std::optional<ask::Correlation>& correlation, const json::Value& message, Env& env) {
  ValidatorContext context{queue, correlation};
  std::vector<Verdict> verdicts;
  verdicts.reserve(validators.size());
  for (const auto& validator : validators) verdicts.push_back(judge(*validator, message, context, env));
  return fold_verdicts(verdicts);
}

Verdict judge_record(const bus::Bus& bus, const transport::QueueName& addressed, const json::Value& record,
                     std::span<const bus::Routed> routed, const std::optional<ask::Correlation>& correlation,
                     Env& env) {
  std::vector<Verdict> verdicts;
  verdicts.push_back(judge_on_queue(bus.validators_of(addressed), addressed, correlation, record, env));
  for (const auto& copy : routed) {
    if (copy.queue == addressed) continue;  // judged above as the record itself
    verdicts.push_back(judge_on_queue(bus.validators_of(copy.queue), copy.queue, correlation, copy.record, env));
  }
  return fold_verdicts(verdicts);
}

}  // namespace qm::validator
