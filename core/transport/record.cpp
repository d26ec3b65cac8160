// The record rule: one non-empty line of bytes.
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

}  // namespace qm::transport
