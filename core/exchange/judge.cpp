/*
 * Checks the verdict for a refusal, then for an unjudged result, and carries its explanation into
 * an error naming the queue; a verdict with neither yields nothing.
 */
#include "core/exchange/judge.h"

namespace qm::exchange {

std::optional<queue::QueueError> verdict_to_error(const validator::Verdict& verdict,
                                                  const transport::QueueName& queue) {
  if (const auto* refused = verdict.refused()) return queue::QueueError(queue::QueueError::Refused{queue, refused->reason});
  if (const auto* unjudged = verdict.unjudged()) {
    return queue::QueueError(queue::QueueError::Unjudged{queue, unjudged->why});
  }
  return std::nullopt;
}

}  // namespace qm::exchange
