// The record rule: one non-empty line of bytes, and counting records.
#include <algorithm>
#include <cstring>

#include "core/transport/transport.h"

namespace qm::transport {

Result<void> check_record(const QueueName& queue, std::string_view record) {
  if (std::all_of(record.begin(), record.end(), is_record_space)) {
    return std::unexpected(TransportError::BadRecord{queue, "is empty"});
  }
  if (std::memchr(record.data(), '\n', record.size()) != nullptr) {
    return std::unexpected(TransportError::BadRecord{queue, "holds a newline"});
  }
  return {};
}

Result<std::uint64_t> Transport::count_records(const QueueName& queue) {
  constexpr std::uint64_t kBatch = 4096;
  std::uint64_t count = 0;
  std::optional<Position> from;
  for (;;) {
    auto batch = read(queue, from, kBatch);
    if (!batch) return std::unexpected(batch.error());
    count += batch->records.size();
    if (batch->records.size() < kBatch) return count;
    from = batch->records.back().position;
  }
}

}  // namespace qm::transport
