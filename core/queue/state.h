// `QueueState`, a queue's state as a left fold of its log: the records
// waiting, the one pending an answer, the next id, the log position folded up
// to and a 128-bit FNV-1a seal over all of it. The state is kept in the
// queue's projection document (document.h) so that a load folds only the
// records appended since; a document that is missing, fails its seal or lies ahead of the log
// is passed over and the whole log folded again, with the same result.
//
// Loads read through whichever `Transport` the caller hands them: the
// transport itself (a refresh, outside any section) or the view of an
// exclusive section over the queue (every change).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/projection_text/waiting.h"
#include "core/queue/declared_queue.h"
#include "core/queue_format/log_line.h"
#include "core/queue_format/seal.h"
#include "core/transport/transport.h"
#include "platform/json/value.h"

namespace qm::queue {

struct QueueState {
  WaitingList waiting;  // objects, in the order they entered
  std::optional<json::Value> pending;
  std::uint64_t next_id = 0;  // one past the highest id ever queued
  std::optional<transport::Position> accounted;
  std::optional<Seal> seal;  // present exactly when `accounted` is
  // Not part of the state's value: whether every record it holds is what
  // reading it back from its written text gives (true of whatever was read
  // from a log or a document); only such a state may stand for its document.
  bool exact = false;

  friend bool operator==(const QueueState& a, const QueueState& b) {
    return a.waiting == b.waiting && a.pending == b.pending && a.next_id == b.next_id && a.accounted == b.accounted &&
           a.seal == b.seal;
  }

  // Folds one record with its event (none: a plain record) into `state`.
  // Never fails: what it cannot place changes nothing.
  static void apply(const DeclaredQueue& declared, const RecordConversion& conversion, QueueState& state,
                    std::optional<QueueEvent> event, const json::Value& record);

  struct Loaded;
  // The state from the projection (when the policy names one and it holds)
  // and the log records after it, through `io`.
  static transport::Result<Loaded> load(const DeclaredQueue& declared, const RecordConversion& conversion,
                                        transport::Transport& io);
  // A load through the transport itself that writes the projection back when
  // the state moved (a failure of that write is ignored).
  static transport::Result<QueueState> refresh(const DeclaredQueue& declared, const RecordConversion& conversion,
                                               transport::Transport& transport);
};

struct QueueState::Loaded {
  QueueState state;
  bool moved = false;
};

// One record of a scan: a JSON value of any kind and where its line ends.
struct ScannedRecord {
  json::Value value;
  transport::Position position;
};

// Every record after `after` (the start when none) that reads as one JSON
// value, in log order; unreadable records are skipped.
transport::Result<std::vector<ScannedRecord>> scan_queue(transport::Transport& io, const transport::QueueName& queue,
                                                         std::optional<transport::Position> after);

}  // namespace qm::queue
