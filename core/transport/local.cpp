// Opening a local transport, appending, reading, documents and exclusive
// sections.
#include "core/transport/local.h"

#include <fmt/core.h>

#include "core/transport/local_files.h"
#include "platform/fs/file.h"
#include "platform/fs/line_file.h"
#include "platform/fs/metadata.h"

namespace qm::transport {

using namespace local;

// Appends to, reads and locks queues kept as log files. A writer takes the queue's lock first, and
// a section hands its body a view that knows which locks are held, so that calls through it do not
// lock those again. Reads get their file from log_to_read, either the log opened now or the one
// at_one_moment keeps in moment_, and walk its whole lines from a checked position. A missing log
// reads as empty.
Result<SharedTransport> LocalTransport::open(const TransportConfig& config, Env& env) {
  if (auto keys = refuse_extra_transport_keys(config); !keys) return std::unexpected(keys.error());
  if (!config.dir) {
    return std::unexpected(TransportError::Open{
        config.kind.text(), "the local transport needs transport.dir, the directory it keeps its queues in"});
  }
  // Must come before the construction below, because the constructor asks this directory for its
  // file name limit.
  if (auto made = fs::create_directories(*config.dir); !made) {
    return std::unexpected(TransportError::from(made.error()));
  }
  return std::make_shared<LocalTransport>(*config.dir, env);
}

// The directory is copied into the base, not moved: the order in which arguments are evaluated is
// unspecified, and name_limit still needs the text.
LocalTransport::LocalTransport(std::string dir, Env& env)
    : LocalBase(dir, env, fs::name_limit(dir)) {}

// With no known limit every name passes. A name exactly at the limit fits: with a limit of 255, a
// longest name of 255 bytes passes and one of 256 is refused.
Result<void> LocalBase::check_names_fit(const QueueName& queue, const ConsumerName& consumer) const {
  if (!name_limit_) return {};
  std::size_t longest = longest_file_name(queue, consumer);
  if (longest <= *name_limit_) return {};
  std::string message =
      consumer.is_default()
          ? fmt::format("the queue name `{}` is too long for {}: with their staging files, the queue's files need "
                        "names of up to {} bytes, and the file system there takes at most {}",
                        queue.text(), dir_, longest, *name_limit_)
          : fmt::format("the consumer name `{}` of queue `{}` is too long for {}: with its staging file, the "
                        "consumer's cursor file needs names of up to {} bytes, and the file system there takes at "
                        "most {}",
                        consumer.text(), queue.text(), dir_, longest, *name_limit_);
  return std::unexpected(TransportError::Failed{"local", std::move(message)});
}

// The lock stays in scope until append_locked has returned, so it covers the whole write.
Result<Position> LocalTransport::append(const QueueName& queue, std::string_view record) {
  if (auto fits = check_names_fit(queue); !fits) return std::unexpected(fits.error());
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  return append_locked(dir(), queue, record, env());
}

Result<void> LocalTransport::exclusive(const QueueName& queue, ExclusiveBody body) {
  if (auto fits = check_names_fit(queue); !fits) return fits;
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  // A section does not create the log.
  if (auto log = open_file(log_path(dir(), queue), fs::OpenOptions::read_write())) {
    // The repair needs the lock taken above and runs before the body, so the body starts on a log
    // without the torn tail. A failed repair ends the call and the body does not run.
    if (auto healed = heal_torn_tail(dir(), queue, *log, env()); !healed) return std::unexpected(healed.error());
  } else if (!log.error().not_found()) {
    return std::unexpected(TransportError::from(log.error()));
  }
  LocalExclusive view(*this, {queue});
  return body(view);
}

Result<Position> LocalExclusive::append(const QueueName& queue, std::string_view record) {
  // The exclusive call that made this view still has the lock of a held queue, so none is taken
  // here.
  if (held_.contains(queue)) return append_locked(dir(), queue, record, env());
  if (auto fits = check_names_fit(queue); !fits) return std::unexpected(fits.error());
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  return append_locked(dir(), queue, record, env());
}

Result<void> LocalExclusive::exclusive(const QueueName& queue, ExclusiveBody body) {
  if (held_.contains(queue)) return body(*this);
  if (auto fits = check_names_fit(queue); !fits) return fits;
  auto lock = lock_path(dir(), queue);
  if (!lock) return std::unexpected(lock.error());
  // The nested view gets a copy of the set with one more queue. Inside a section on a, a nested
  // one on b works with a and b, while this view still holds a alone and locks b again for a later
  // append.
  std::set<QueueName> held = held_;
  held.insert(queue);
  LocalExclusive view(*this, std::move(held));
  return body(view);
}

Result<ReadBatch> LocalBase::read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) {
  Position start = from.value_or(Position::from_token(0));
  auto log = log_to_read(queue, start);
  if (!log) return std::unexpected(log.error());
  ReadBatch batch;
  // No log gives an empty batch, not an error.
  if (log->file() == nullptr) return batch;
  // Whole lines up to `limit` records, read in bounded pieces so a small
  // limit reads only as far as it needs; past the limit, look only for
  // whether one more record follows, which keeps the torn tail out.
  auto walked = walk_lines(*log->file(), start.token(), [&](const WalkedLine& walked) {
    // Blank lines are passed over before the limit is checked, so they do not count towards it.
    // With a limit of 2 and three records, the third one stops the walk; with a limit of 0, the
    // first one does and the batch stays empty.
    if (!is_record_line(walked.line)) return true;
    if (batch.records.size() == limit) return false;
    batch.records.push_back(ReadRecord{std::string(walked.line), Position::from_token(walked.end)});
    return true;
  }, kWalkPiece, kWalkReadAheadAt, kWalkReaders, log->until);
  if (!walked) return std::unexpected(walked.error());
  // A tail from byte 20 to byte 27 is reported at position 20 with a length of 7.
  if (walked->torn) batch.torn = TornRecord{Position::from_token(walked->torn->begin), walked->torn->end - walked->torn->begin};
  return batch;
}

Result<void> LocalBase::visit_records(const QueueName& queue, std::optional<Position> from, std::uint64_t,
                                      RecordVisitor visit) {
  Position start = from.value_or(Position::from_token(0));
  auto log = log_to_read(queue, start);
  if (!log) return std::unexpected(log.error());
  if (log->file() == nullptr) return {};
  // The walk numbers its own pieces; each gets a number of the process's.
  std::optional<std::uint64_t> walk_piece;
  std::uint64_t piece = 0;
  auto walked = walk_lines(*log->file(), start.token(), [&](const WalkedLine& walked) {
    if (!is_record_line(walked.line)) return true;
    // The empty optional differs from any number, so the first record always draws one. Records
    // from walk pieces 0, 0 and 2 draw two numbers: one shared by the first two and one for the
    // third. Pieces without records draw none.
    if (walk_piece != walked.piece) {
      walk_piece = walked.piece;
      piece = new_piece_number();
    }
    // The line is handed over as a view, so a visitor must copy what it keeps. Its answer goes
    // back to the walk, where false ends the visit.
    return visit(RecordView{walked.line, Position::from_token(walked.end), walked.ahead, piece});
  }, kWalkPiece, kWalkReadAheadAt, kWalkReaders, log->until);
  if (!walked) return std::unexpected(walked.error());
  return {};
}

Result<std::optional<Position>> LocalBase::halfway_boundary(const QueueName& queue) {
  // Position 0 is passed because log_to_read fills in size only when it has a position to check.
  auto log = log_to_read(queue, Position::from_token(0));
  if (!log) return std::unexpected(log.error());
  // At one moment, the middle of what the moment found.
  const std::uint64_t size = log->until.value_or(log->size);
  if (log->file() == nullptr || size < kHalvesAt) return std::optional<Position>();
  // For a size of 1000 the search starts at byte 500 and is bounded by 1000. Finding no line start
  // there gives no boundary, which is not an error.
  auto start = line_start_from(*log->file(), size / 2, size);
  if (!start) return std::unexpected(start.error());
  if (!*start) return std::optional<Position>();
  return Position::from_token(**start);
}

Result<void> LocalBase::at_one_moment(const QueueName& queue, FunctionRef<Result<void>()> body) {
  // Under the lock the log holds still, and a writer reads it as it is.
  if (holds(queue)) return body();
  auto log = open_file(log_path(dir(), queue), fs::OpenOptions::reading());
  if (!log) {
    if (names_no_file(log.error())) return body();
    return std::unexpected(TransportError::from("read", log.error()));
  }
  auto seen = fs::look(*log, 0);
  if (!seen) return std::unexpected(TransportError::from(seen.error()));
  // From here log_to_read gives the body's reads this open file and its settled point, so records
  // appended after the look stay out of them.
  moment_ = Moment{queue, seen->settled, std::move(*log)};
  auto result = body();
  // Dropped only once the body is done, for its reads borrow the file through a pointer. Later
  // reads open the log afresh.
  moment_.reset();
  return result;
}

Result<LocalBase::LogToRead> LocalBase::log_to_read(const QueueName& queue, std::optional<Position> at) const {
  LogToRead log;
  // A moment serves its own queue only; reads of another queue open that log as it is now.
  if (moment_ && moment_->queue == queue && !holds(queue)) {
    log.moment = &moment_->log;
    log.until = moment_->settled;
    if (at) {
      auto size = check_log_at(queue, moment_->log, *at);
      if (!size) return std::unexpected(size.error());
      log.size = *size;
    }
    return log;
  }
  if (at) {
    auto checked = open_log_at(dir(), queue, *at);
    if (!checked) return std::unexpected(checked.error());
    // The file that was checked is the one handed on, so the position stays valid for it even if
    // another log is renamed over the path.
    log.opened = std::move(checked->file);
    log.size = checked->size;
  } else {
    auto opened = open_file(log_path(dir(), queue), fs::OpenOptions::reading());
    if (!opened) {
      // Returned with neither opened nor moment set, so file() is null and callers treat the log
      // as empty.
      if (names_no_file(opened.error())) return log;
      return std::unexpected(TransportError::from("read", opened.error()));
    }
    log.opened = std::move(*opened);
  }
  return log;
}

// The path comes from the directory and the document's name alone; the queue plays no part. A
// missing file gives an empty optional, while an empty file gives an empty string.
Result<std::optional<std::string>> LocalBase::document(const QueueName&, const DocumentName& name) {
  auto bytes = local::read_file(fs::join(dir(), name.text()));
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (bytes.error().not_found()) return std::optional<std::string>();
  return std::unexpected(TransportError::from(bytes.error()));
}

// Documents are the queues' projections: caches of their logs, which a load
// refolds from the log when one is torn, stale or missing. The log's own
// appends are not flushed either, so flushing a document would make nothing
// durable; cursors are flushed.
Result<void> LocalBase::replace_document(const QueueName&, const DocumentName& name, std::string_view bytes) {
  return write_atomically(fs::join(dir(), name.text()), bytes, fs::Flush::Skip);
}

}  // namespace qm::transport
