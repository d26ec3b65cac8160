// Setting the abandoned flag from a fold of the log the caller already has,
// for a caller that keeps reading the log as it grows (a waiting `ask`).
#pragma once

#include "core/queue/queue.h"
#include "core/queue/records.h"

namespace qm::queue {

// The fold of the whole log for an id, read through the queue's transport
// in one pass.
QueueResult<AbandonedFold> fold_abandoned(RawQueue& queue, std::uint64_t id);

// `RawQueue::set_abandoned` for the fold's id, with `fold` (whole: as the
// whole log leaves the flag and the question's record) in place of its own
// reads before the section.
QueueResult<bool> set_abandoned_folded(RawQueue& queue, const AbandonedFold& fold, bool flag);

}  // namespace qm::queue
