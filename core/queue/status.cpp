// What a queue holds, and its JSON and text renderings.
#include "core/queue/status.h"

#include <fmt/core.h>

#include "core/queue/queue.h"
#include "core/queue/records.h"
#include "platform/json/writer.h"

namespace qm::queue {

std::vector<json::Value> abandoned_entries(const std::vector<json::Value>& waiting,
                                           const std::optional<json::Value>& pending) {
  std::vector<json::Value> abandoned;
  for (const json::Value& entry : waiting) {
    if (is_flag_true(entry, "abandoned")) abandoned.push_back(entry);
  }
  // Added last, so abandoned waiting ids 3 and 5 with an abandoned pending id 2 give 3, 5, 2.
  if (pending && is_flag_true(*pending, "abandoned")) abandoned.push_back(*pending);
  return abandoned;
}

// What waits depends on the kind of queue. With state, it is the waiting list of a refreshed fold,
// which may rewrite the projection document on the way; without, it is worked out from the log and
// the default consumer's cursor.
QueueResult<std::vector<json::Value>> RawQueue::waiting_records() {
  if (has_state()) {
    auto state = refresh_state();
    if (!state) return std::unexpected(std::move(state.error()));
    return std::move(state->waiting).values();
  }
  // A consumer without a cursor yields none, and the scan then starts at the beginning of the log.
  auto cursor = transport_->cursor(name(), transport::ConsumerName::DEFAULT);
  if (!cursor) return std::unexpected(QueueError(cursor.error()));
  auto scanned = scan_queue(*transport_, name(), *cursor);
  if (!scanned) return std::unexpected(QueueError(scanned.error()));
  std::vector<json::Value> waiting;
  for (ScannedRecord& record : *scanned) {
    // Records the queue's `claims` predicate rejects are not counted as waiting; without a
    // predicate every record that parsed is.
    if (!declared_.claims || predicate::evaluate_predicate(*declared_.claims, record.value)) {
      waiting.push_back(std::move(record.value));
    }
  }
  return waiting;
}

QueueResult<QueueStatus> RawQueue::status() {
  // Every figure from the log as it stood at one moment: its records, where
  // each cursor stands among them, and what waits.
  QueueStatus status{name()};
  // Carries a `QueueError` out of the callback, whose own result can only hold a transport error.
  // The callback therefore reports success even when the count failed, and `failed` has to be
  // looked at afterwards.
  std::optional<QueueError> failed;
  auto counted_all = transport_->at_one_moment(name(), [&]() -> transport::Result<void> {
    auto got = status_now();
    if (!got) {
      failed = std::move(got.error());
    } else {
      status = std::move(*got);
    }
    return {};
  });
  if (!counted_all) return std::unexpected(QueueError(counted_all.error()));
  if (failed) return std::unexpected(std::move(*failed));
  return status;
}

// Gathers the figures in several separate reads of the transport, so they agree with each other
// only when it runs inside `at_one_moment`, as `status` does. The first read that fails ends it,
// and no partial status is returned.
QueueResult<QueueStatus> RawQueue::status_now() {
  QueueStatus status{name()};
  auto counted = transport_->count_records(name());
  if (!counted) return std::unexpected(QueueError(counted.error()));
  status.records = *counted;
  for (const transport::ConsumerName& consumer : declared_.consumers) {
    auto cursor = transport_->cursor(name(), consumer);
    if (!cursor) return std::unexpected(QueueError(cursor.error()));
    // A consumer without a cursor still gets an entry, which the renderings show as null or `-`.
    status.cursors.insert_or_assign(consumer, *cursor);
  }
  // A queue without state has no pending record, so both pending fields stay empty.
  if (has_state()) {
    auto pending = state();
    if (!pending) return std::unexpected(std::move(pending.error()));
    if (*pending) {
      status.pending = std::move((*pending)->record);
      status.pending_position = (*pending)->position;
    }
  }
  auto waiting = waiting_records();
  if (!waiting) return std::unexpected(std::move(waiting.error()));
  status.waiting = std::move(*waiting);
  // Needs `waiting` and `pending` filled in first. The entries are copies: an abandoned entry
  // appears in `waiting` as well.
  status.abandoned = abandoned_entries(status.waiting, status.pending);
  // Leaves the pending record out. Five waiting entries, two of them abandoned, beside an
  // abandoned pending record give `unread` 3 and three abandoned entries.
  for (const json::Value& entry : status.waiting) {
    if (!is_flag_true(entry, "abandoned")) ++status.unread;
  }
  status.events = has_state();
  return status;
}

// The order of the `push_back` calls is the order of the keys in the report. The lists are copied,
// so the status can be rendered again afterwards.
json::Value QueueStatus::to_json() const {
  json::Object object;
  object.push_back("queue", json::Value(queue.text()));
  object.push_back("events", json::Value(events));
  object.push_back("records", json::Value(records));
  object.push_back("waiting", json::Value(json::Array(waiting)));
  object.push_back("pending", pending ? *pending : json::Value());
  if (pending_position) object.push_back("pending_position", pending_position->to_json());
  object.push_back("abandoned", json::Value(json::Array(abandoned)));
  object.push_back("unread", json::Value(unread));
  json::Object by_consumer;
  for (const auto& [consumer, position] : cursors) {
    // The map is ordered by consumer name, so the cursors come out in that order and not in the
    // order they were declared.
    by_consumer.push_back(consumer.text(), position ? position->to_json() : json::Value());
  }
  object.push_back("cursors", json::Value(std::move(by_consumer)));
  return json::Value(std::move(object));
}

std::string QueueStatus::to_text() const {
  // The dash stands both for no pending record and for one that has no `id` member.
  std::string pending_id = "-";
  if (pending) {
    if (const json::Value* id = pending->find("id")) pending_id = json::to_compact(*id);
  }
  // A queue `jobs` might give `jobs records=12 waiting=3 pending=7 abandoned=1 unread=2`.
  std::string text = fmt::format("{} records={} waiting={} pending={} abandoned={} unread={}\n", queue.text(), records,
                                 waiting.size(), pending_id, abandoned.size(), unread);
  for (const auto& [consumer, position] : cursors) {
    text += fmt::format("  cursor {}={}\n",
                        consumer.text(), position ? std::to_string(position->token()) : std::string("-"));
  }
  return text;
}

}  // namespace qm::queue
