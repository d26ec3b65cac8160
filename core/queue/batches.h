// Walking a queue's log in bounded batches of records, so a long log never
// sits in memory whole and a walk that finds what it wanted stops reading.
#pragma once

#include <optional>

#include "core/transport/transport.h"

namespace qm::queue {

// Calls `visit(const ReadRecord&)` for each record after `from` (the start
// when none), oldest first, while it returns true. Returns the transport's
// failure of any read.
template <class Visit>
transport::Result<void> for_each_record(transport::Transport& io, const transport::QueueName& queue,
                                        std::optional<transport::Position> from, std::uint64_t batch_size,
                                        Visit&& visit) {
  for (;;) {
    auto batch = io.read(queue, from, batch_size);
    if (!batch) return std::unexpected(batch.error());
    for (const transport::ReadRecord& record : batch->records) {
      if (!visit(record)) return {};
    }
    if (batch->records.size() < batch_size) return {};
    from = batch->records.back().position;
  }
}

}  // namespace qm::queue
