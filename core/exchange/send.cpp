/*
 * Turns one record into appended records in three steps: routing it, judging the record together
 * with its route, and pushing each routed record on the queue its route names. Sending and
 * validating share the first two steps and call them in the same order, because the judge needs
 * the routing result. Pushing starts only once the verdict has yielded no refusal.
 */
#include "core/exchange/send.h"

#include "core/exchange/judge.h"
#include "core/validator/validator.h"
#include "core/exchange/open.h"

namespace qm::exchange {

using bus::BusError;
using bus::BusResult;

BusResult<std::vector<Sent>> push_routed(const bus::Bus& bus, Env& env, std::vector<bus::Routed> routed,
                                         transport::Transport* view) {
  std::vector<Sent> sent;
  sent.reserve(routed.size());
  for (bus::Routed& pair : routed) {
    BusResult<queue::RawQueue> target = open_queue(bus, env, pair.queue);
    // Queues are opened inside the loop, so a later queue that fails to open leaves the earlier
    // pushes in place. The caller then gets only the error, since `sent` is dropped.
    if (!target) return std::unexpected(std::move(target.error()));
    if (view != nullptr) *target = target->through(*view);
    queue::QueueResult<queue::StoredRecord> pushed = target->push(std::move(pair.record));
    if (!pushed) return std::unexpected(BusError(std::move(pushed.error())));
    sent.push_back(Sent{std::move(pair.queue), std::move(*pushed)});
  }
  return sent;
}

BusResult<std::vector<Sent>> send_record(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                         json::Value record) {
  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, queue, record);
  if (!routed) return std::unexpected(std::move(routed.error()));
  const validator::Verdict verdict = validator::judge_record(bus, queue, record, *routed, std::nullopt, env);
  if (std::optional<queue::QueueError> refused = verdict_to_error(verdict, queue)) {
    return std::unexpected(BusError(std::move(*refused)));
  }
  return push_routed(bus, env, std::move(*routed));
}

BusResult<validator::Verdict> run_validate(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                           json::Value record) {
  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, queue, record);
  if (!routed) return std::unexpected(std::move(routed.error()));
  // The verdict is returned unconverted, so an error from here means routing or judging itself
  // failed.
  return validator::judge_record(bus, queue, record, *routed, std::nullopt, env);
}

}  // namespace qm::exchange
