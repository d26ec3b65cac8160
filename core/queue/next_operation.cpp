/*
 * Claims straight from the queue without an asker; with one, attends as its listener first and
 * returns any error from that before claiming.
 */
#include "core/queue/next_operation.h"

namespace qm::queue {

QueueResult<std::optional<StoredRecord>> claim_next_record(RawQueue queue, const transport::ConsumerName& consumer,
                                                           const std::optional<std::string>& asker) {
  if (!asker) return queue.claim(consumer);
  auto listener = attend(std::move(queue), consumer, *asker);
  if (!listener) return std::unexpected(std::move(listener.error()));
  return claim_next(*listener);
}

}  // namespace qm::queue
