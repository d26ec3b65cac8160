// Walking a queue's log in bounded batches of records, so a long log never
// sits in memory whole and a walk that finds what it wanted stops reading;
// and following a log pass after pass (`LogTail`), each pass reading only
// what the last one did not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/transport/transport.h"

namespace qm::queue {

// Every read of a log goes in batches of this many records, so that memory
// stays bounded however long the log is.
inline constexpr std::uint64_t kReadBatch = 4096;

// Calls `visit(const RecordView&)` for each record after `from` (the start
// when none), oldest first, while it returns true; a kind that reads through
// `read` reads `batch_size` records at a time. Returns the transport's
// failure of any read.
template <class Visit>
transport::Result<void> for_each_record(transport::Transport& io, const transport::QueueName& queue,
                                        std::optional<transport::Position> from, std::uint64_t batch_size,
                                        Visit&& visit) {
  return io.visit_records(queue, from, batch_size,
                          [&](const transport::RecordView& record) -> bool { return visit(record); });
}

// Whether a read after a position failed because the log no longer reaches
// it there: it was replaced or truncated.
inline bool log_replaced_under(const transport::TransportError& error) {
  return error.is<transport::TransportError::PastEnd>() || error.is<transport::TransportError::NotABoundary>();
}

// Reading one log pass after pass, each pass from where the last one ended:
// a log only grows, so what one pass read the next need not read again. A
// log that no longer continues where the last pass ended (replaced or
// truncated: the read from there fails, or the last record read is no
// longer the one before it) is read again from its start, once the caller
// has dropped what it built on the old one.
class LogTail {
 public:
  // What a visit asks for: the next record; to stop after this record (it
  // counts as read); or to stop before it (the next pass reads it again).
  enum class Step { Next, StopAfter, StopBefore };

  LogTail() = default;
  // A tail whose first pass reads from `start`, a record boundary, as if
  // what lies before it had been read (nothing there is checked).
  static LogTail from(transport::Position start) {
    LogTail tail;
    tail.last_start_ = start;
    return tail;
  }

  // Calls `visit(const RecordView&)` for each record the last pass did not
  // read, oldest first; `restart()` first when the log must be read from
  // its start again.
  template <class Visit, class Restart>
  transport::Result<void> pass(transport::Transport& io, const transport::QueueName& queue, std::uint64_t batch_size,
                               Visit&& visit, Restart&& restart) {
    for (;;) {
      // The last record read is visited again, to see that the log still
      // holds it.
      bool check = last_end_.has_value();
      bool replaced = false;
      std::optional<transport::Position> before = last_start_;  // where the record visited starts
      std::optional<std::string_view> unsaved;  // the last record read, when not yet in `last_`
      auto walked = io.visit_records(queue, last_start_, batch_size, [&](const transport::RecordView& record) -> bool {
        if (check) {
          check = false;
          replaced = record.position != *last_end_ || record.bytes != last_;
          before = record.position;
          return !replaced;
        }
        const Step step = visit(record);
        if (step == Step::StopBefore) {
          if (unsaved) last_.assign(*unsaved);
          return false;
        }
        last_start_ = before;
        last_end_ = record.position;
        // Only the last record a pass reads is kept. One followed in its
        // piece by a line that starts with other than white space (a record,
        // visited next while the piece's buffer still holds this one) is
        // copied only should that visit stop before it.
        unsaved.reset();
        if (step == Step::Next && followed_by_record(record)) {
          unsaved = record.bytes;
        } else {
          last_.assign(record.bytes);
        }
        before = record.position;
        return step == Step::Next;
      });
      if (!walked && !(check && log_replaced_under(walked.error()))) return std::unexpected(walked.error());
      // Still checking: the read failed there, or the log ends before the record.
      if (!replaced && !check) return {};
      *this = LogTail();
      restart();
    }
  }

  // Whether the log still holds the last record read where it was read
  // (true when nothing was read yet); when not, the tail starts over.
  transport::Result<bool> still_holds(transport::Transport& io, const transport::QueueName& queue) {
    if (!last_end_) return true;
    auto batch = io.read(queue, last_start_, 1);
    if (!batch && !log_replaced_under(batch.error())) return std::unexpected(batch.error());
    if (batch && !batch->records.empty() && batch->records.front().position == *last_end_ &&
        batch->records.front().bytes == last_) {
      return true;
    }
    *this = LogTail();
    return false;
  }

  // Where the last record read ends; none before anything was read.
  const std::optional<transport::Position>& end() const { return last_end_; }
  // Whether the next pass reads the log from its start.
  bool at_start() const { return !last_start_ && !last_end_; }

 private:
  static bool followed_by_record(const transport::RecordView& record) {
    const std::size_t next = record.bytes.size() + 1;  // past the line feed
    return next < record.ahead.size() && !transport::is_record_space(record.ahead[next]);
  }

  std::optional<transport::Position> last_start_;  // none: the log's start
  std::optional<transport::Position> last_end_;
  std::string last_;
};

}  // namespace qm::queue
