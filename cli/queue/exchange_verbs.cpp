// `ask` and `reply`.
#include <fmt/core.h>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/queue/queue_verbs.h"
#include "cli/queue/render.h"
#include "cli/verb/payload_input.h"
#include "core/exchange/ask_operation.h"
#include "core/exchange/open.h"
#include "core/exchange/reply_operation.h"

namespace qm::cli {
namespace {

using Kind = AskOutcomeView::Kind;

// Asks questions and sends replies through the exchange operations, keeping argument checks,
// output and error mapping on this side. run_ask reduces a new payload or a known correlation to
// one AskSubject, has it posed, prints the correlation to standard error, waits, and lets
// finish_wait print and judge the outcome. run_reply settles the target first, then reads the
// payload and sends it to that target. Each step depends on the one before it and returns on the
// first error.
VerbResult finish_wait(const ask::Correlation& correlation, const transport::QueueName& queue,
                       const std::optional<std::uint64_t>& timeout, exchange::AwaitOutcome outcome,
                       VerbContext& context) {
  // Starts as a reply with the correlation alone; the switch sets the real kind and the one extra
  // field that an answer or a failure carries. The answer is pointed to, not copied, so `outcome`
  // must outlive the rendering.
  AskOutcomeView view{Kind::Reply, &correlation};
  switch (outcome.kind) {
    case exchange::AwaitOutcome::Kind::Answer: view.kind = Kind::Reply; view.reply = &outcome.answer; break;
    case exchange::AwaitOutcome::Kind::TimedOut: view.kind = Kind::Timeout; break;
    case exchange::AwaitOutcome::Kind::Abandoned: view.kind = Kind::Abandoned; break;
    case exchange::AwaitOutcome::Kind::Failed: view.kind = Kind::Refused; view.reason = outcome.message; break;
  }
  // Comes before the switch that builds errors, so a caller reading standard output sees the
  // outcome even when the verb fails. A write error is returned in its place.
  if (auto written = write_stdout(context.out, render_ask_outcome(view)); !written) return written;
  const std::string_view q = queue.text();
  const std::string_view c = correlation.text();
  switch (view.kind) {
    case Kind::Reply: return {};
    case Kind::Timeout:
      // The numbered fields let the queue and the correlation appear twice, once in the statement
      // and once in the command to run next. The 0 is only a fallback for the message when no
      // timeout was given.
      return std::unexpected(CliError::failed(fmt::format(
          "{0}: no reply echoing {1} arrived within {2} seconds; the question stands, abandoned until a listener of "
          "its asker takes it back with `ask {0} --correlation {1} --asker <asker>`",
          q, c, timeout.value_or(0))));
    case Kind::Abandoned:
      return std::unexpected(CliError::failed(fmt::format(
          "{0}: the question {1} was abandoned and nobody re-attended it; its asker takes it back with `ask {0} "
          "--correlation {1} --asker <asker>`",
          q, c)));
    case Kind::Refused: return std::unexpected(CliError::failed(outcome.message));
  }
  return {};
}

// std::get throws if the refusal holds neither of the two alternatives handled here, so a new
// alternative needs its own branch before that line.
CliError reply_refusal_to_cli(const exchange::ReplyRefusal& refusal) {
  if (const auto* no_answers = std::get_if<exchange::NoAnswersQueue>(&refusal)) return to_cli(*no_answers);
  return bus_error_to_cli(std::get<bus::BusError>(refusal));
}

}  // namespace

VerbResult run_ask(AskArgs args, VerbContext& context) {
  Env& env = context.env;
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto asker = parse_asker_arg(args.asker);
  if (!asker) return std::unexpected(std::move(asker.error()));
  std::optional<ask::Address> about;
  if (args.about) {
    // An address that fails the check is refused before the bus is opened, with the option named
    // in the error.
    auto checked = ask::check_address(*args.about);
    if (!checked) return std::unexpected(to_cli(checked.error()).in_context("--about"));
    about = std::move(*checked);
  }
  auto correlation = parse_correlation_arg(args.correlation);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  // An undeclared queue is refused before the question is read.
  if (auto opened = exchange::open_queue(*bus, *queue); !opened) return std::unexpected(bus_error_to_cli(opened.error()));

  exchange::AskSubject subject;
  if (*correlation) {
    // Copied, not moved: `*correlation` is tested again below to tell a new question from one
    // taken up again.
    subject = **correlation;
  } else {
    // Read only for a new question, so taking one up again leaves the file argument untouched.
    auto question = read_payload_input(env, args.file);
    if (!question) return std::unexpected(std::move(question.error()));
    subject = std::move(*question);
  }
  // `subject` is moved away here, while the queue, asker and address are passed as lvalues; the
  // queue is needed again for the final messages.
  auto posed = exchange::pose_question(*bus, env, exchange::AskRequest{*queue, *asker, about, args.blocking},
                                       std::move(subject));
  if (!posed) {
    CliError error = bus_error_to_cli(posed.error());
    // A new question refused as a failure, not as the invocation's fault, is answered as refused too.
    if (!*correlation && error.error_class == ErrorClass::Failed) {
      // Both pointers are null because no question was posed and no reply exists. The message is
      // used here before `error` is moved into the result.
      AskOutcomeView refused{Kind::Refused, nullptr, nullptr, error.message};
      if (auto written = write_stdout(context.out, render_ask_outcome(refused)); !written) return written;
    }
    return std::unexpected(std::move(error));
  }

  // Written before any waiting, so a caller can listen again should this one
  // leave. Without standard error the wait still goes on: the answer reaches
  // standard output.
  const ask::Correlation& asked = posed->question.correlation;
  (void)env.write_stderr(fmt::format("correlation: {}\n", asked.text()));
  // The timeout is handed over as a number of seconds, or empty, and not turned into a deadline
  // here. `asked` refers into `posed`, which therefore has to live until finish_wait returns.
  exchange::AwaitOutcome outcome = exchange::await_answer(*bus, env, *posed, args.timeout);
  return finish_wait(asked, *queue, args.timeout, std::move(outcome), context);
}

VerbResult run_reply(ReplyArgs args, VerbContext& context) {
  Env& env = context.env;
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto correlation = parse_correlation_arg(args.correlation);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  std::optional<transport::Position> claim;
  // Left empty when no position was given; reply_target receives it either way.
  if (args.position) claim = transport::Position::from_token(*args.position);
  // Resolved before the payload is read, so a reply that would be refused consumes no input. Its
  // error type is a variant, hence the separate mapping.
  auto target = exchange::reply_target(*bus, *queue, claim);
  if (!target) return std::unexpected(reply_refusal_to_cli(target.error()));
  auto reply = read_payload_input(env, args.file);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // The target already carries the outcome of the position check, so only the correlation,
  // possibly empty, and the payload are added.
  auto bound = exchange::send_reply(*bus, env, *target, *correlation, std::move(*reply));
  if (!bound) return std::unexpected(bus_error_to_cli(bound.error()));
  std::optional<ClaimedView> answered;
  // The question's fields are shown only if the reply answered a record; otherwise `answered`
  // stays empty.
  if (bound->answered) {
    answered.emplace(ClaimedView{*queue, bound->question.position, bound->question.id, bound->question.record});
  }
  // Null when there is no correlation, otherwise a pointer into `bound`, valid for the render call
  // below.
  const ask::Correlation* echoed = bound->correlation ? &*bound->correlation : nullptr;
  return write_stdout(context.out, render_reply_outcome(answered, echoed, bound->sent));
}

}  // namespace qm::cli
