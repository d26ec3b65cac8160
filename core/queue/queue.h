// `RawQueue`, the handle every verb works on one configured queue through.
// It binds the queue's declaration to the shared transport and schema registry and
// keeps nothing between operations: each reloads what it needs (cursor, log,
// state) from the transport.
//
// A plain queue keeps no state and is read by per-consumer cursors. A queue
// with state (see `QueuePolicy::has_state`) is a fold of its log; every change
// of it runs inside the transport's exclusive section over the queue: load
// the state, append event lines, fold each as it lands, re-seal, and rewrite
// the projection document. So does the numbered push and the plain claim,
// whose cursor read and commit no other claim may interleave with.
//
// Command validators are not run here: the verbs judge a record before they
// push it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/queue/declared_queue.h"
#include "core/queue/error.h"
#include "core/queue/state.h"
#include "core/queue/status.h"
#include "core/queue_format/log_line.h"
#include "core/schema/registry.h"
#include "core/transport/transport.h"
#include "platform/json/value.h"

namespace qm::queue {

// A record as a queue operation hands it back.
struct StoredRecord {
  // The record's `id` when it is an object and that is a non-negative integer.
  std::optional<std::uint64_t> id;
  json::Value record;  // as the log holds it, without an `event` key
  transport::Position position;  // where the line the operation is about ends
};

// Where a queue's notices go: one line each (without the program's prefix)
// about something that did not stop an operation, such as a projection it
// could not write. Without one they are dropped.
using Notices = std::function<void(std::string_view notice)>;

class RawQueue {
 public:
  RawQueue(DeclaredQueue declared, transport::SharedTransport transport,
           std::shared_ptr<const schema::SchemaRegistry> registry, RecordConversion conversion = {});

  const transport::QueueName& name() const { return declared_.name; }
  const DeclaredQueue& declared() const { return declared_; }
  bool has_state() const { return declared_.policy.has_state(); }
  transport::Transport& transport() const { return *transport_; }
  const transport::SharedTransport& shared_transport() const { return transport_; }
  const RecordConversion& conversion() const { return conversion_; }

  // The same queue working through `view` (an exclusive section's), which
  // must outlive the copy; its notices go where this queue's go.
  RawQueue through(transport::Transport& view) const;

  void set_notices(Notices notices) { notices_ = std::move(notices); }
  void notice(std::string_view text) const {
    if (notices_) notices_(text);
  }

  // Validates and appends a record. A queue with state gives it the next id
  // and appends a `queued` line; a numbered plain queue gives it the count of
  // records before it as id; any other plain queue appends it as it is (any
  // JSON value).
  QueueResult<StoredRecord> push(json::Value record);

  // The next record for `consumer`: a plain queue's first record after the
  // consumer's cursor that `claims` admits (and commits the cursor past it);
  // a queue with state hands out a waiting entry and appends `claimed`.
  // Nothing when there is nothing to claim.
  QueueResult<std::optional<StoredRecord>> claim(const transport::ConsumerName& consumer);

  // The pending record with the end of its last `claimed` line (0 when the
  // log holds none); nothing on a plain queue or when nothing is pending.
  QueueResult<std::optional<StoredRecord>> state();

  // Releases the pending slot when the pending record's id is `expected_id`
  // and the answers queue holds a record ending at `reply_position`. True
  // when it appended `answered`; false when the pending record changed.
  QueueResult<bool> answer_pending(std::optional<std::uint64_t> expected_id, transport::Position reply_position);

  QueueResult<transport::Fingerprint> fingerprint();
  QueueResult<transport::Change> wait_for_change(const transport::Fingerprint& since,
                                                 std::chrono::milliseconds timeout);

  // Success when the queue has no schema or the record satisfies it.
  QueueResult<void> validate_record(const json::Value& record) const;

  // Whether the log leaves the record with `id` abandoned.
  QueueResult<bool> is_abandoned(std::uint64_t id);
  // Sets or clears the abandoned flag of the question with `id`: true when it
  // appended an `abandoned` or `attended` line, false when the flag already
  // held or no question carries that id.
  QueueResult<bool> set_abandoned(std::uint64_t id, bool flag);

  // What the queue holds now (see status.h).
  QueueResult<QueueStatus> status();

  // The list the waiting records are made of: a queue with state's `waiting`;
  // a plain queue's records after the default consumer's cursor that
  // `claims` admits.
  QueueResult<std::vector<json::Value>> waiting_records();

  // The state through the queue's own transport, the projection brought up
  // to date on the way.
  QueueResult<QueueState> refresh_state();

 private:
  // The status as the reads of it find the queue.
  QueueResult<QueueStatus> status_now();

  DeclaredQueue declared_;
  transport::SharedTransport transport_;
  std::shared_ptr<const schema::SchemaRegistry> registry_;
  RecordConversion conversion_;
  Notices notices_;
};

// The pending record when its `claimed` line ends at `position`; Pending
// errors otherwise, Plain on a plain queue.
QueueResult<StoredRecord> check_pending_position(RawQueue& queue, transport::Position position);

// Takes back every waiting or pending record that an earlier listener of
// `asker` left abandoned, appending one `attended` line each; the records
// taken back, in append order.
QueueResult<std::vector<json::Value>> take_back_abandoned(RawQueue& queue, std::string_view asker);

// A listener: a queue claimed from for one consumer, on behalf of an asker.
struct Listener {
  RawQueue queue;
  transport::ConsumerName consumer;
  std::optional<std::string> asker;
  std::vector<json::Value> taken_back;  // what attending took back
  std::vector<std::uint64_t> claimed;   // the ids `claim_next` handed out
};

// Takes the queue over; with an asker, first takes back what earlier
// listeners of it abandoned. Plain queues are refused.
QueueResult<Listener> attend(RawQueue queue, transport::ConsumerName consumer, std::optional<std::string> asker);

// `RawQueue::claim` for the listener's consumer; notes the claimed id.
QueueResult<std::optional<StoredRecord>> claim_next(Listener& listener);

}  // namespace qm::queue
