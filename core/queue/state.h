// `QueueState`, a queue's state as a left fold of its log: the records
// waiting, the one pending an answer, the next id, the log position folded up
// to and a 128-bit FNV-1a seal over all of it. The state is kept in the
// queue's projection document so that a load folds only the records appended
// since; a document that is missing, fails its seal or lies ahead of the log
// is passed over and the whole log folded again, with the same result.
//
// Loads read through whichever `Transport` the caller hands them: the
// transport itself (a refresh, outside any section) or the view of an
// exclusive section over the queue (every change).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/projection_text/waiting.h"
#include "core/queue/declared_queue.h"
#include "core/queue_format/log_line.h"
#include "core/queue_format/seal.h"
#include "core/transport/transport.h"
#include "platform/json/value.h"

namespace qm::queue {

// Every read of a log goes in batches of this many records, so that memory
// stays bounded however long the log is.
inline constexpr std::uint64_t kReadBatch = 4096;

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

  // The seal of the other fields; none without `accounted`.
  static std::optional<Seal> compute_seal(const QueueState& state);
  // The bytes the seal hashes: the compact array [waiting, pending, next_id]
  // followed by `accounted` as 8 bytes, least significant first.
  static std::string seal_input(const QueueState& state);
  // The projection document: pretty JSON, keys waiting, pending, next_id and
  // (when present) accounted and seal, with no line end after it.
  static std::string to_document(const QueueState& state);

  // `compute_seal` through the waiting records' text: the records before the
  // first one that changed since the list was last sealed are not written
  // out again.
  static std::optional<Seal> reseal(QueueState& state);
  // Seals the state (`seal` becomes `reseal`) and writes its document, the
  // bytes of `to_document`, copying the text the waiting records have; the
  // document written becomes theirs.
  static std::string_view seal_and_render(QueueState& state);
  // Keeps a state whose document (`seal_and_render`) was just written, so that
  // a later load in this process that reads the same bytes takes the state
  // instead of reading and sealing them again. Kept only when `exact`.
  static void remember(QueueState state);
  // Whether a record appended as `line` reads back from it as exactly
  // `record`, so that folding it keeps the state `exact`.
  static bool reads_back(std::string_view line, const json::Value& record, const RecordConversion& conversion);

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
