// The record rule: one non-empty line of bytes; counting and visiting records
// through `read`.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/transport/transport.h"

namespace qm::transport {

std::uint64_t new_piece_number() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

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
  auto visited = visit_records(queue, std::nullopt, kBatch, [&](const RecordView&) {
    ++count;
    return true;
  });
  if (!visited) return std::unexpected(visited.error());
  return count;
}

Result<void> Transport::at_one_moment(const QueueName&, FunctionRef<Result<void>()> body) { return body(); }

Result<std::optional<Position>> Transport::halfway_boundary(const QueueName&) {
  return std::optional<Position>();
}

Result<void> Transport::visit_records(const QueueName& queue, std::optional<Position> from, std::uint64_t batch,
                                      RecordVisitor visit) {
  for (;;) {
    auto read_batch = read(queue, from, batch);
    if (!read_batch) return std::unexpected(read_batch.error());
    for (const ReadRecord& record : read_batch->records) {
      if (!visit(RecordView{record.bytes, record.position, record.bytes, new_piece_number()})) return {};
    }
    if (read_batch->records.size() < batch || read_batch->records.empty()) return {};
    from = read_batch->records.back().position;
  }
}

}  // namespace qm::transport
