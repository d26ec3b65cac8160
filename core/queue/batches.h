// Walking a queue's log in bounded batches of records, so a long log never
// sits in memory whole and a walk that finds what it wanted stops reading.
#pragma once

#include <optional>
#include <string>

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

  // Calls `visit(const ReadRecord&)` for each record the last pass did not
  // read, oldest first; `restart()` first when the log must be read from
  // its start again.
  template <class Visit, class Restart>
  transport::Result<void> pass(transport::Transport& io, const transport::QueueName& queue, std::uint64_t batch_size,
                               Visit&& visit, Restart&& restart) {
    // The last record read is read again, to see that the log still holds it.
    std::optional<transport::Position> from = last_start_;
    bool check = last_end_.has_value();
    for (;;) {
      auto batch = io.read(queue, from, batch_size);
      if (!batch && !(check && log_replaced_under(batch.error()))) return std::unexpected(batch.error());
      std::size_t next = 0;
      if (check) {
        check = false;
        if (!batch || batch->records.empty() || batch->records.front().position != *last_end_ ||
            batch->records.front().bytes != last_) {
          *this = LogTail();
          restart();
          from.reset();
          continue;
        }
        next = 1;
      }
      const std::vector<transport::ReadRecord>& records = batch->records;
      std::optional<std::size_t> read_up_to;  // index of the last record this batch counts as read
      Step step = Step::Next;
      for (; next < records.size(); ++next) {
        step = visit(records[next]);
        if (step == Step::StopBefore) break;
        read_up_to = next;
        if (step == Step::StopAfter) break;
      }
      if (read_up_to) {
        last_start_ = *read_up_to == 0 ? from : records[*read_up_to - 1].position;
        last_end_ = records[*read_up_to].position;
        last_ = records[*read_up_to].bytes;
      }
      if (step != Step::Next || records.size() < batch_size) return {};
      from = records.back().position;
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

 private:
  std::optional<transport::Position> last_start_;  // none: the log's start
  std::optional<transport::Position> last_end_;
  std::string last_;
};

}  // namespace qm::queue
