// Abandoned records and listeners: the flag's two events, taking records
// back for a later listener of the same asker, and claiming through a
// listener.
#include <algorithm>

#include "core/log_scan/batches.h"
#include "core/queue/abandon.h"
#include "core/queue/queue.h"
#include "core/queue/section.h"
#include "platform/text/unicode.h"

namespace qm::queue {

namespace {

// An abandoned entry whose asker is a non-blank string equal to `asker`.
bool abandoned_by_asker(const json::Value& entry, std::string_view asker) {
  if (!is_flag_true(entry, "abandoned")) return false;
  const json::Value* by = entry.find("asker");
  if (by == nullptr || !by->is_string()) return false;
  // Trimming serves only this blank test. A record whose asker is all spaces never matches, even
  // when the caller passes the same spaces.
  if (text::trim_white_space(by->as_string()).empty()) return false;
  // The untrimmed strings must be equal byte for byte, so an entry from "a" is not taken back for
  // "A".
  return by->as_string() == asker;
}

}  // namespace

QueueResult<AbandonedFold> fold_abandoned(RawQueue& queue, std::uint64_t id) {
  AbandonedFold fold(id);
  auto walked = for_each_record(queue.transport(), queue.name(), std::nullopt, kReadBatch,
                                [&](const transport::RecordView& line) {
                                  fold.fold(line.bytes, queue.conversion());
                                  // The walk goes on to the log's end whatever it has met, because
                                  // a later line can turn the flag round again.
                                  return true;
                                });
  if (!walked) return std::unexpected(QueueError(walked.error()));
  return fold;
}

QueueResult<bool> RawQueue::is_abandoned(std::uint64_t id) {
  // A queue without state is refused before anything is read, so the caller gets an error and not
  // a false that would look like an answer.
  if (!has_state()) return std::unexpected(QueueError::Plain{name(), kAbandonedRecords});
  auto fold = fold_abandoned(*this, id);
  if (!fold) return std::unexpected(std::move(fold.error()));
  return fold->abandoned;
}

QueueResult<bool> RawQueue::set_abandoned(std::uint64_t id, bool flag) {
  if (!has_state()) return std::unexpected(QueueError::Plain{name(), kAbandonedRecords});
  // One read gives both what the flag is and the question's own record.
  auto fold = fold_abandoned(*this, id);
  if (!fold) return std::unexpected(std::move(fold.error()));
  return set_abandoned_folded(*this, *fold, flag);
}

QueueResult<bool> set_abandoned_folded(RawQueue& queue, const AbandonedFold& fold, bool flag) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kAbandonedRecords});
  // False means nothing was appended: either the flag already stands as asked, or the fold found
  // no question record for the id, as when only claimed or answered lines carry it. Both are
  // settled from the fold, without entering change_state.
  if (fold.abandoned == flag || !fold.question) return false;
  const std::uint64_t id = fold.id;
  QueueEvent event = flag ? QueueEvent::Abandoned : QueueEvent::Attended;
  auto appended = change_state(queue, [&](QueueState& state) -> QueueResult<Events> {
    // The fold's record is the fallback, for a question that is neither waiting nor pending any
    // more. When the state still holds the id, its own entry is used instead, so the event is
    // built from the record as the state has it. The pointer aims into the fold or the state, and
    // is used only within this callback.
    const json::Value* target = &*fold.question;
    auto waiting = std::find_if(state.waiting.begin(), state.waiting.end(),
                                [&](const json::Value& entry) { return record_id(entry) == id; });
    if (waiting != state.waiting.end()) {
      target = &*waiting;
    } else if (state.pending && record_id(*state.pending) == id) {
      target = &*state.pending;
    }
    Events events;
    events.emplace_back(event, set_abandoned_flag(queue.conversion(), *target, flag));
    return events;
  });
  if (!appended) return std::unexpected(std::move(appended.error()));
  // True exactly when change_state gave back an appended event.
  return !appended->empty();
}

QueueResult<std::vector<json::Value>> take_back_abandoned(RawQueue& queue, std::string_view asker) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kAbandonedRecords});
  // All matching records are taken back in a single change_state call, with one attended event
  // each. When none matches, the event list is empty and so is the result.
  auto appended = change_state(queue, [&](QueueState& state) -> QueueResult<Events> {
    Events events;
    for (const json::Value& entry : state.waiting) {
      if (abandoned_by_asker(entry, asker)) {
        events.emplace_back(QueueEvent::Attended, set_abandoned_flag(queue.conversion(), entry, false));
      }
    }
    // The pending record is held apart from the waiting ones, so it needs its own check. Coming
    // last, it also ends the returned list: waiting ids 1 and 2 with 0 pending give 1, 2, 0.
    if (state.pending && abandoned_by_asker(*state.pending, asker)) {
      events.emplace_back(QueueEvent::Attended, set_abandoned_flag(queue.conversion(), *state.pending, false));
    }
    return events;
  });
  if (!appended) return std::unexpected(std::move(appended.error()));
  std::vector<json::Value> taken;
  taken.reserve(appended->size());
  // What is returned are the records as appended, already without the flag; their positions are
  // dropped.
  for (auto& [record, position] : *appended) taken.push_back(std::move(record));
  return taken;
}

QueueResult<Listener> attend(RawQueue queue, transport::ConsumerName consumer, std::optional<std::string> asker) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kListeners});
  std::vector<json::Value> taken;
  // Without an asker there is nothing to match by, so abandoned records stay as they are and the
  // list is empty.
  if (asker) {
    auto back = take_back_abandoned(queue, *asker);
    if (!back) return std::unexpected(std::move(back.error()));
    taken = std::move(*back);
  }
  // The queue is moved only here, after the take-back has used it. The last member, the claimed
  // ids, starts empty and is filled by claim_next.
  return Listener{std::move(queue), std::move(consumer), std::move(asker), std::move(taken), {}};
}

QueueResult<std::optional<StoredRecord>> claim_next(Listener& listener) {
  auto claimed = listener.queue.claim(listener.consumer);
  // Three things must hold before an id is noted: the claim succeeded, it yielded a record, and
  // that record has an id. In every case the claim's result is returned unchanged.
  if (claimed && *claimed && (*claimed)->id) listener.claimed.push_back(*(*claimed)->id);
  return claimed;
}

}  // namespace qm::queue
