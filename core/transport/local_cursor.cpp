// Consumers' cursors of a local transport, stored as a count of records and
// mapped back to a position on every read, and the count of a queue's records.
#include <fmt/core.h>

#include <limits>

#include "core/transport/local.h"
#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/json/reader.h"
#include "platform/text/unicode.h"

namespace qm::transport {

using namespace local;

namespace {

// The count a cursor file holds: one JSON unsigned integer, white space
// around it allowed; anything else is no count.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  auto value = json::parse(text::trim_white_space(text));
  if (!value || !value->is_unsigned()) return std::nullopt;
  return value->as_unsigned();
}

}  // namespace

Result<void> LocalBase::commit(const QueueName& queue, const ConsumerName& consumer, Position at) {
  if (auto fits = check_names_fit(queue, consumer); !fits) return fits;
  auto log = open_log_at(dir(), queue, at);
  if (!log) return std::unexpected(log.error());
  // Every line before a boundary is whole, so the records before `at` are
  // counted from the bytes before it alone, or from a boundary before it
  // whose count this view remembers.
  std::uint64_t count = 0;
  if (at.token() > 0) {
    // Only a view holding the queue remembers counts, so only it needs the
    // log's identity.
    std::optional<fs::Metadata> identity;
    if (holds(queue)) {
      auto metadata = log->file->metadata();
      if (!metadata) return std::unexpected(TransportError::from(metadata.error()));
      identity = *metadata;
    }
    std::uint64_t from = 0;
    if (identity && counted_ && counted_->queue == queue && counted_->end <= at.token() &&
        counted_->device == identity->device && counted_->inode == identity->inode) {
      from = counted_->end;
      count = counted_->records;
    }
    auto counted = local::count_records(*log->file, from, at.token());
    if (!counted) return std::unexpected(counted.error());
    count += *counted;
    if (identity) counted_ = CountedPrefix{queue, at.token(), count, identity->device, identity->inode};
  }
  return write_atomically(cursor_path(dir(), queue, consumer), fmt::format("{}", count));
}

Result<std::uint64_t> LocalBase::count_records(const QueueName& queue) {
  auto log = log_to_read(queue, std::nullopt);
  if (!log) return std::unexpected(log.error());
  if (log->file() == nullptr) return 0;
  return local::count_records(*log->file(), 0, log->until.value_or(std::numeric_limits<std::uint64_t>::max()));
}

Result<std::optional<Position>> LocalBase::cursor(const QueueName& queue, const ConsumerName& consumer) {
  auto text = local::read_file(cursor_path(dir(), queue, consumer));
  if (!text) {
    if (names_no_file(text.error())) return std::optional<Position>();
    return std::unexpected(TransportError::from(text.error()));
  }
  std::optional<std::uint64_t> count = parse_count(*text);
  if (!count) return std::optional<Position>();
  // The end of the count-th record, or of the last one when there are fewer;
  // the log is read only as far as that record.
  std::uint64_t position = 0;
  if (*count > 0) {
    auto log = log_to_read(queue, std::nullopt);
    if (!log) return std::unexpected(log.error());
    if (const fs::File* file = log->file()) {
      auto end = record_end(*file, *count, kWalkReadAheadAt, log->until);
      if (!end) return std::unexpected(end.error());
      position = end->end;
      if (holds(queue)) {
        auto identity = file->metadata();
        if (!identity) return std::unexpected(TransportError::from(identity.error()));
        counted_ = CountedPrefix{queue, end->end, end->records, identity->device, identity->inode};
      }
    }
  }
  return std::optional<Position>(Position::from_token(position));
}

}  // namespace qm::transport
