// Opening a local transport, appending, reading, documents and exclusive
// sections.
#include "core/transport/local.h"

#include <cstring>

#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"

namespace qm::transport {

using namespace local;

Result<SharedTransport> LocalTransport::open(const TransportConfig& config) {
  if (auto keys = refuse_extra_transport_keys(config); !keys) return std::unexpected(keys.error());
  if (!config.dir) {
    return std::unexpected(TransportError::Open{
        config.kind.text(), "the local transport needs transport.dir, the directory it keeps its queues in"});
  }
  if (auto made = fs::create_directories(*config.dir); !made) {
    return std::unexpected(TransportError::from(made.error()));
  }
  return std::make_shared<LocalTransport>(*config.dir);
}

Result<Position> LocalTransport::append(const QueueName& queue, std::string_view record) {
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  return append_locked(dir(), queue, record);
}

Result<void> LocalTransport::exclusive(const QueueName& queue, ExclusiveBody body) {
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  std::string path = log_path(dir(), queue);
  if (fs::metadata(path)) {  // a section does not create the log
    auto log = fs::File::open(path, fs::OpenOptions::read_write());
    if (!log) return std::unexpected(TransportError::from(log.error()));
    if (auto healed = heal_torn_tail(dir(), queue, *log); !healed) return std::unexpected(healed.error());
  }
  LocalExclusive view(dir(), {queue});
  return body(view);
}

Result<Position> LocalExclusive::append(const QueueName& queue, std::string_view record) {
  if (held_.contains(queue)) return append_locked(dir(), queue, record);
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  return append_locked(dir(), queue, record);
}

Result<void> LocalExclusive::exclusive(const QueueName& queue, ExclusiveBody body) {
  if (held_.contains(queue)) return body(*this);
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  std::set<QueueName> held = held_;
  held.insert(queue);
  LocalExclusive view(dir(), std::move(held));
  return body(view);
}

Result<ReadBatch> LocalBase::read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) {
  Position start = from.value_or(Position::from_token(0));
  auto log = open_log_at(dir(), queue, start);
  if (!log) return std::unexpected(log.error());
  std::string bytes;
  if (log->file) {
    if (auto at = log->file->seek(start.token()); !at) return std::unexpected(TransportError::from(at.error()));
    if (auto r = log->file->read_to_end(bytes); !r) return std::unexpected(TransportError::from(r.error()));
  }
  std::string_view rest = bytes;
  ReadBatch batch;
  // Whole lines up to `limit` records; past the limit, look only for whether
  // one more record follows, which keeps the torn tail out of the batch.
  std::size_t at = 0;
  while (at < rest.size()) {
    const void* found = std::memchr(rest.data() + at, '\n', rest.size() - at);
    if (found == nullptr) {
      batch.torn = TornRecord{Position::from_token(start.token() + at), rest.size() - at};
      break;
    }
    std::size_t nl = static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
    std::string_view line = rest.substr(at, nl - at);
    if (is_record_line(line)) {
      if (batch.records.size() == limit) break;
      batch.records.push_back(ReadRecord{std::string(line), Position::from_token(start.token() + nl + 1)});
    }
    at = nl + 1;
  }
  return batch;
}

Result<std::optional<std::string>> LocalBase::document(const QueueName&, const DocumentName& name) {
  auto bytes = fs::read_file(fs::join(dir(), name.text()));
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().not_found()) return std::optional<std::string>();
  return std::unexpected(TransportError::from(bytes.error()));
}

Result<void> LocalBase::replace_document(const QueueName&, const DocumentName& name, std::string_view bytes) {
  return write_atomically(fs::join(dir(), name.text()), bytes);
}

}  // namespace qm::transport
