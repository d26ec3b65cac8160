// The storage contract under every queue: append-only logs of one-line
// records addressed by opaque positions, per-consumer cursors, an exclusive
// section per queue, change fingerprints with a timed wait, and whole named
// documents. Every storage kind implements `Transport`.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/error.h"
#include "core/transport/function_ref.h"
#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/text/record_space.h"

namespace qm::transport {

// One whole record as read: its bytes (no line feed) and the position just
// after it, which a consumer commits once it has handled the record.
struct ReadRecord {
  std::string bytes;
  Position position;
};

// A last line of a log without its line feed; never handed out as a record.
struct TornRecord {
  Position at;  // where it starts
  std::uint64_t bytes = 0;
};

// One whole record as a visit sees it: its bytes (no line feed), which stay
// valid only until the visit returns, and the position just after it.
// Beside them, what was read with it: `ahead` runs from its first byte over
// the records after it that the same read holds (at least `bytes`; blank
// lines and line feeds between them included), and records read together
// share one `piece` number, so that a visitor may search `ahead` once for
// several records. A number is never given to two pieces of one process,
// whichever visit reads them (see `new_piece_number`). A kind that reads
// record by record hands out `bytes` as `ahead` and a new number for each.
struct RecordView {
  std::string_view bytes;
  Position position;
  std::string_view ahead;
  std::uint64_t piece = 0;
};

// A number for a piece of a visit that no other piece of this process has
// had (thread-safe).
std::uint64_t new_piece_number();

// Called for each record of a visit, oldest first; false stops the visit.
using RecordVisitor = FunctionRef<bool(const RecordView&)>;

struct ReadBatch {
  std::vector<ReadRecord> records;  // oldest first
  // Only when the batch reaches the end of the log and the log ends torn.
  std::optional<TornRecord> torn;
};

// What a wait for change saw; either way with the queue's fingerprint now.
struct Change {
  enum Kind { Moved, Unchanged };
  Kind kind = Unchanged;
  Fingerprint now;
};

class Transport;

// The body of an exclusive section: reaches its queues through the view it
// is handed.
using ExclusiveBody = FunctionRef<Result<void>(Transport&)>;

class Transport {
 public:
  virtual ~Transport() = default;

  // Appends one record (one non-empty line) and returns the position after it.
  virtual Result<Position> append(const QueueName& queue, std::string_view record) = 0;
  // At most `limit` whole records after `from` (the start when absent).
  virtual Result<ReadBatch> read(const QueueName& queue, std::optional<Position> from, std::uint64_t limit) = 0;
  // What the consumer committed; none when it has read nothing.
  virtual Result<std::optional<Position>> cursor(const QueueName& queue, const ConsumerName& consumer) = 0;
  virtual Result<void> commit(const QueueName& queue, const ConsumerName& consumer, Position at) = 0;
  // Runs `body` once inside the queue's exclusive section and returns its result.
  virtual Result<void> exclusive(const QueueName& queue, ExclusiveBody body) = 0;
  virtual Result<Fingerprint> fingerprint(const QueueName& queue) = 0;
  // Moved as soon as the fingerprint differs from `since`; Unchanged once the
  // timeout has passed without that.
  virtual Result<Change> wait_for_change(const QueueName& queue, const Fingerprint& since,
                                         std::chrono::milliseconds timeout) = 0;
  // Documents form one namespace per transport; `queue` is the queue the
  // document goes with, not part of its identity. A document is a cache of
  // what the logs hold (a queue's projection, which a load folds again from
  // the log when it is missing, stale or spoiled), so its replacement need
  // not be durable: the local kind replaces it atomically but, unlike a
  // cursor, does not flush it to the disk.
  virtual Result<std::optional<std::string>> document(const QueueName& queue, const DocumentName& name) = 0;
  virtual Result<void> replace_document(const QueueName& queue, const DocumentName& name,
                                        std::string_view bytes) = 0;

  // How many whole records the queue's log holds (a torn last line is none).
  // Not one of the operations above: every kind answers it through `read`,
  // batch by batch, as this does; a kind that can count without handing the
  // records out does so.
  virtual Result<std::uint64_t> count_records(const QueueName& queue);

  // Calls `visit` for each whole record after `from` (the start when absent),
  // oldest first, until it returns false or the log ends: the records and
  // positions `read` hands out, with its failures, but without holding them.
  // Not one of the operations above either: every kind answers it through
  // `read`, `batch` records a call; a kind that can hand records out of a
  // buffer it reuses does so.
  virtual Result<void> visit_records(const QueueName& queue, std::optional<Position> from, std::uint64_t batch,
                                     RecordVisitor visit);

  // Whether `visit_records` may run on another thread while this object's
  // thread visits records, of the same queue or another. Not unless a kind
  // says so.
  virtual bool visits_side_by_side() const { return false; }

  // Runs `body`, whose reads of `queue` through this object then see its log
  // as it stood at one moment, where the kind can tell one (as here, it
  // cannot: each read sees the log as it is). For reads only: a record
  // appended while `body` runs may be missed by its later reads. A local log
  // is seen as one look at its end found it, through the file that look was
  // made at, so that its torn tail is read once however many passes `body`
  // makes and a log renamed over it meanwhile mixes nothing in.
  virtual Result<void> at_one_moment(const QueueName& queue, FunctionRef<Result<void>()> body);

  // A position where a record of the log starts, near the middle of what it
  // holds now, so that one visit may read the records up to it while a
  // second reads on from it side by side; none when the log is too short for
  // that to pay, or the kind cannot tell (as here).
  virtual Result<std::optional<Position>> halfway_boundary(const QueueName& queue);
};

using SharedTransport = std::shared_ptr<Transport>;

// The record rule both built-in kinds apply: BadRecord "is empty" for a record
// of only ASCII white space (space, tab, line feed, form feed, carriage
// return), else "holds a newline" for one with a line feed.
Result<void> check_record(const QueueName& queue, std::string_view record);

// ASCII white space as records count it (not the vertical tab): the list of
// platform/text/record_space.h.
using text::is_record_space;

}  // namespace qm::transport
