// `ask` and `reply`.
#include <fmt/core.h>

#include "cli/bus/open_bus.h"
#include "cli/errors/error_table.h"
#include "cli/queue/inputs.h"
#include "cli/queue/profiles.h"
#include "cli/queue/queue_verbs.h"
#include "cli/queue/render.h"
#include "cli/verb/payload_input.h"
#include "core/converse/asks.h"
#include "core/converse/open.h"
#include "core/converse/replies.h"
#include "platform/clock/clock.h"

namespace qm::cli {
namespace {

using Kind = AskOutcomeView::Kind;

// Puts a question on a queue and waits for its answer, or sends a reply to one. run_ask either
// raises a new question or takes up an earlier one by its correlation; both ways end in a
// RaisedQuestion that it awaits. finish_wait then prints the outcome and turns it into the verb's
// result. run_reply makes sure that the queue takes replies, and that a given position is pending,
// before it reads the reply and sends it.
VerbResult finish_wait(const ask::Correlation& correlation, const transport::QueueName& queue,
                       const std::optional<std::uint64_t>& timeout, converse::AwaitOutcome outcome,
                       VerbContext& context) {
  // The view points at the correlation and, for an answer, into `outcome`, so both must stay alive
  // until it has been rendered.
  AskOutcomeView view{Kind::Reply, &correlation};
  switch (outcome.kind) {
    case converse::AwaitOutcome::Kind::Answer: view.kind = Kind::Reply; view.reply = &outcome.answer; break;
    case converse::AwaitOutcome::Kind::TimedOut: view.kind = Kind::Timeout; break;
    case converse::AwaitOutcome::Kind::Abandoned: view.kind = Kind::Abandoned; break;
    case converse::AwaitOutcome::Kind::Failed: view.kind = Kind::Refused; view.reason = outcome.message; break;
  }
  // The outcome is printed before it becomes an error, so a timeout or refusal also reaches
  // standard output. If the write fails, its error replaces the outcome's own.
  if (auto written = write_stdout(context.out, render_ask_outcome(view)); !written) return written;
  const std::string_view q = queue.text();
  const std::string_view c = correlation.text();
  // Only a reply counts as success; the other kinds have already been printed and now end the verb
  // as failed.
  switch (view.kind) {
    case Kind::Reply: return {};
    case Kind::Timeout:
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

}  // namespace

VerbResult run_ask(AskArgs args, VerbContext& context) {
  Env& env = context.env;
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto asker = parse_asker_arg(args.asker);
  if (!asker) return std::unexpected(std::move(asker.error()));
  std::optional<ask::Address> about;
  if (args.about) {
    // Checked ahead of the bus, and the error is given the option's name as context so that the
    // user sees which argument was wrong.
    auto checked = ask::check_address(*args.about);
    if (!checked) return std::unexpected(to_cli(checked.error()).in_context("--about"));
    about = std::move(*checked);
  }
  auto correlation = parse_correlation_arg(args.correlation);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  // The opened queue is dropped straight away; this only makes sure that it can be opened before a
  // question is read or raised.
  if (auto opened = converse::open_queue(*bus, *queue); !opened) return std::unexpected(bus_error_to_cli(opened.error()));

  std::optional<converse::RaisedQuestion> raised;
  // Tells whether this run has to leave the question if it gives up waiting.
  bool holds = false;
  // No correlation means a new question, and only then is the payload read.
  if (!*correlation) {
    auto question = read_payload_input(env, args.file);
    if (!question) return std::unexpected(std::move(question.error()));
    auto asked = converse::run_ask(*bus, env, *queue, std::move(*question), *asker, about, args.blocking);
    if (!asked) {
      CliError error = bus_error_to_cli(asked.error());
      // Only errors of the Failed class are also rendered as a refused outcome. The view has no
      // correlation because no question was raised, and it is rendered before `error` is moved out
      // below.
      if (error.error_class == ErrorClass::Failed) {
        AskOutcomeView refused{Kind::Refused, nullptr, nullptr, error.message};
        if (auto written = write_stdout(context.out, render_ask_outcome(refused)); !written) return written;
      }
      return std::unexpected(std::move(error));
    }
    raised = std::move(*asked);
    holds = true;
  } else {
    auto again = converse::listen_again(*bus, env, *queue, **correlation, *asker);
    if (!again) return std::unexpected(bus_error_to_cli(again.error()));
    raised = std::move(again->question);
    // For a question taken up again, listen_again decides whether leaving it is this run's job; a
    // newly raised one is always left on giving up.
    holds = again->abandon_on_leave;
  }

  // Written before any waiting, so a caller can listen again should this one
  // leave. Without standard error the wait still goes on: the answer reaches
  // standard output.
  (void)env.write_stderr(fmt::format("correlation: {}\n", raised->correlation.text()));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Counted from now, after the question has been raised, so time spent reading the payload does
  // not shorten the wait. Without --timeout no deadline is passed.
  if (args.timeout) deadline = clock::deadline_after_seconds(env.monotonic_now(), *args.timeout);
  converse::AwaitOutcome outcome = converse::await_reply(*bus, env, *raised, deadline);
  // After an answer, or when the question is already abandoned, there is nothing to leave. This
  // has to be worked out before `outcome` is moved into finish_wait, and leaving before printing
  // means that a failed write cannot skip it.
  const bool gave_up =
      outcome.kind == converse::AwaitOutcome::Kind::TimedOut || outcome.kind == converse::AwaitOutcome::Kind::Failed;
  if (holds && gave_up) {
    (void)converse::leave_question(*raised);  // best effort: the outcome is reported either way
  }
  return finish_wait(raised->correlation, *queue, args.timeout, std::move(outcome), context);
}

VerbResult run_reply(ReplyArgs args, VerbContext& context) {
  Env& env = context.env;
  auto queue = parse_queue_arg(args.queue);
  if (!queue) return std::unexpected(std::move(queue.error()));
  auto correlation = parse_correlation_arg(args.correlation);
  if (!correlation) return std::unexpected(std::move(correlation.error()));
  auto bus = open_bus_from_args(args.bus, linked_profiles(), env);
  if (!bus) return std::unexpected(std::move(bus.error()));
  auto opened = converse::open_queue(*bus, *queue);
  if (!opened) return std::unexpected(bus_error_to_cli(opened.error()));
  // A queue without `answers` is refused as the invocation's fault before any position is checked
  // or input read.
  if (!opened->declared().answers) {
    return std::unexpected(CliError::invocation(fmt::format(
        "{} declares no queue its replies are appended to (`answers`), so none of its records is answered with "
        "`reply`",
        queue->text())));
  }
  std::optional<transport::Position> position;
  if (args.position) {
    position = transport::Position::from_token(*args.position);
    // Checked before the payload is read, so a position that is not pending costs the caller no
    // input.
    if (auto pending = queue::check_pending_position(*opened, *position); !pending) {
      return std::unexpected(queue_error_to_cli(pending.error()));
    }
  }
  auto reply = read_payload_input(env, args.file);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // A given position decides the route, and the correlation is then not passed on. Otherwise
  // bind_reply gets the correlation, which may be empty. Only the chosen branch is evaluated, so
  // `reply` is moved once.
  auto bound = position ? converse::reply_at_position(*bus, env, *queue, *position, std::move(*reply))
                        : converse::bind_reply(*bus, env, *queue, *correlation, std::move(*reply));
  if (!bound) return std::unexpected(bus_error_to_cli(bound.error()));
  std::optional<ClaimedView> answered;
  // `bound->question` is read only when the reply answered a record; otherwise the renderer is
  // given an empty optional.
  if (bound->answered) {
    answered.emplace(ClaimedView{*queue, bound->question.position, bound->question.id, bound->question.record});
  }
  // Points into `bound`, or is null when there is no correlation to show, so `bound` must outlive
  // the render call.
  const ask::Correlation* echoed = bound->correlation ? &*bound->correlation : nullptr;
  return write_stdout(context.out, render_reply_outcome(answered, echoed, bound->sent));
}

}  // namespace qm::cli
