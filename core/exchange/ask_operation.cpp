/*
 * Raises or rejoins a question, then waits on it. `PosedQuestion` carries the state between the
 * two calls: its `holds` flag, settled when posing, decides whether a wait that gives up also
 * abandons the question. Errors of posing go back to the caller, while a failed wait is an
 * ordinary outcome.
 */
#include "core/exchange/ask_operation.h"

#include "platform/clock/clock.h"

namespace qm::exchange {

bus::BusResult<PosedQuestion> pose_question(const bus::Bus& bus, Env& env, const AskRequest& request,
                                            AskSubject subject) {
  if (auto* again = std::get_if<Correlation>(&subject)) {
    auto relistened = listen_again(bus, env, request.queue, *again, request.asker);
    if (!relistened) return std::unexpected(std::move(relistened.error()));
    return PosedQuestion{std::move(relistened->question), relistened->abandon_on_leave};
  }
  auto raised = run_ask(bus, env, request.queue, std::move(std::get<json::Value>(subject)), request.asker,
                        request.about, request.blocking);
  if (!raised) return std::unexpected(std::move(raised.error()));
  return PosedQuestion{std::move(*raised), true};
}

AwaitOutcome await_answer(const bus::Bus& bus, Env& env, PosedQuestion& posed,
                          std::optional<std::uint64_t> timeout_seconds) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Counted from this call, so time spent between posing and waiting is not charged to the
  // timeout.
  if (timeout_seconds) deadline = clock::deadline_after_seconds(env.monotonic_now(), *timeout_seconds);
  AwaitOutcome outcome = await_reply(bus, env, posed.question, deadline);
  // `Abandoned` is not giving up: the question is already in the state that leave_question would
  // put it in.
  const bool gave_up = outcome.kind == AwaitOutcome::Kind::TimedOut || outcome.kind == AwaitOutcome::Kind::Failed;
  if (posed.holds && gave_up) (void)leave_question(posed.question);
  return outcome;
}

}  // namespace qm::exchange
