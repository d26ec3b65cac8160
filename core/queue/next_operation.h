// Handing out the next record of a queue to one consumer, as `next` does.
#pragma once

#include <optional>
#include <string>

#include "core/queue/queue.h"

namespace qm::queue {

// With an asker, the consumer claims as that asker's listener: what earlier
// listeners of the asker left abandoned is taken back first, and a plain
// queue is refused. Without one, a claim as `RawQueue::claim` makes it.
// Nothing when there is nothing to claim.
QueueResult<std::optional<StoredRecord>> claim_next_record(RawQueue queue, const transport::ConsumerName& consumer,
                                                           const std::optional<std::string>& asker);

}  // namespace qm::queue
