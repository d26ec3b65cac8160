// Abandoned records and listeners: the flag's two events, taking records
// back for a later listener of the same asker, and claiming through a
// listener.
#include <algorithm>

#include "core/queue/batches.h"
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
  if (text::trim_white_space(by->as_string()).empty()) return false;
  return by->as_string() == asker;
}

}  // namespace

QueueResult<bool> RawQueue::is_abandoned(std::uint64_t id) {
  if (!has_state()) return std::unexpected(QueueError::Plain{name(), kAbandonedRecords});
  bool abandoned = false;
  auto walked = for_each_record(*transport_, name(), std::nullopt, kReadBatch, [&](const transport::ReadRecord& line) {
    auto parsed = parse_queue_event(line.bytes, conversion_);
    if (!parsed || parsed->id != id) return true;
    if (!parsed->event || *parsed->event == QueueEvent::Queued) {
      const json::Value* own = parsed->record.find("abandoned");
      abandoned = own != nullptr && own->is_bool() && own->as_bool();
    } else if (*parsed->event == QueueEvent::Abandoned) {
      abandoned = true;
    } else if (*parsed->event == QueueEvent::Attended) {
      abandoned = false;
    }
    return true;
  });
  if (!walked) return std::unexpected(QueueError(walked.error()));
  return abandoned;
}

QueueResult<bool> RawQueue::set_abandoned(std::uint64_t id, bool flag) {
  auto now = is_abandoned(id);
  if (!now) return std::unexpected(std::move(now.error()));
  if (*now == flag) return false;
  std::optional<json::Value> question;
  auto walked = for_each_record(*transport_, name(), std::nullopt, kReadBatch, [&](const transport::ReadRecord& line) {
    auto parsed = parse_queue_event(line.bytes, conversion_);
    if (parsed && parsed->id == id && (!parsed->event || *parsed->event == QueueEvent::Queued)) {
      question = std::move(parsed->record);
      return false;
    }
    return true;
  });
  if (!walked) return std::unexpected(QueueError(walked.error()));
  if (!question) return false;
  QueueEvent event = flag ? QueueEvent::Abandoned : QueueEvent::Attended;
  auto appended = change_state(*this, [&](QueueState& state) -> QueueResult<Events> {
    const json::Value* target = &*question;
    auto waiting = std::find_if(state.waiting.begin(), state.waiting.end(),
                                [&](const json::Value& entry) { return record_id(entry) == id; });
    if (waiting != state.waiting.end()) {
      target = &*waiting;
    } else if (state.pending && record_id(*state.pending) == id) {
      target = &*state.pending;
    }
    Events events;
    events.emplace_back(event, set_abandoned_flag(conversion_, *target, flag));
    return events;
  });
  if (!appended) return std::unexpected(std::move(appended.error()));
  return !appended->empty();
}

QueueResult<std::vector<json::Value>> take_back_abandoned(RawQueue& queue, std::string_view asker) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kAbandonedRecords});
  auto appended = change_state(queue, [&](QueueState& state) -> QueueResult<Events> {
    Events events;
    for (const json::Value& entry : state.waiting) {
      if (abandoned_by_asker(entry, asker)) {
        events.emplace_back(QueueEvent::Attended, set_abandoned_flag(queue.conversion(), entry, false));
      }
    }
    if (state.pending && abandoned_by_asker(*state.pending, asker)) {
      events.emplace_back(QueueEvent::Attended, set_abandoned_flag(queue.conversion(), *state.pending, false));
    }
    return events;
  });
  if (!appended) return std::unexpected(std::move(appended.error()));
  std::vector<json::Value> taken;
  taken.reserve(appended->size());
  for (auto& [record, position] : *appended) taken.push_back(std::move(record));
  return taken;
}

QueueResult<Listener> attend(RawQueue queue, transport::ConsumerName consumer, std::optional<std::string> asker) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kListeners});
  std::vector<json::Value> taken;
  if (asker) {
    auto back = take_back_abandoned(queue, *asker);
    if (!back) return std::unexpected(std::move(back.error()));
    taken = std::move(*back);
  }
  return Listener{std::move(queue), std::move(consumer), std::move(asker), std::move(taken), {}};
}

QueueResult<std::optional<StoredRecord>> claim_next(Listener& listener) {
  auto claimed = listener.queue.claim(listener.consumer);
  if (claimed && *claimed && (*claimed)->id) listener.claimed.push_back(*(*claimed)->id);
  return claimed;
}

}  // namespace qm::queue
