// Pushing, claiming, the pending record and answering it, watching, and the
// section protocol every change of a queue with state follows.
#include "core/queue/queue.h"

#include <fmt/core.h>

#include <limits>
#include <utility>

#include "core/log_scan/batches.h"
#include "core/log_scan/record_sieve.h"
#include "core/queue/records.h"
#include "core/queue/section.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

using transport::ConsumerName;
using transport::Position;

namespace {

// Kept free as the end mark: the highest id a push gives out is one less, so next_id can still
// step past it without wrapping to 0.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// Reads the id before the record is moved away. A record without a usable id is stored with none.
StoredRecord stored(json::Value record, Position position) {
  std::optional<std::uint64_t> id = record_id(record);
  return StoredRecord{id, std::move(record), position};
}

// Without `blocking_first`: the first entry that is not abandoned, else the
// first. With it: the first blocking entry that is not abandoned, else as
// without.
std::optional<std::size_t> choose_waiting(const WaitingList& waiting, bool blocking_first) {
  if (waiting.empty()) return std::nullopt;
  if (blocking_first) {
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // With waiting records A (not blocking), B (blocking, abandoned) and C (blocking), this loop
      // picks index 2; without `blocking_first` the loop below picks index 0.
      if (is_flag_true(waiting[i], "blocking") && !is_flag_true(waiting[i], "abandoned")) return i;
    }
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (!is_flag_true(waiting[i], "abandoned")) return i;
  }
  // All entries are abandoned, yet one is still chosen, so a list that is not empty always yields
  // a claim.
  return 0;
}

}  // namespace

// The registry may be null; validate_record reports that as an error only when the queue declares
// a schema.
RawQueue::RawQueue(DeclaredQueue declared, transport::SharedTransport transport,
                   std::shared_ptr<const schema::SchemaRegistry> registry, RecordConversion conversion)
    : declared_(std::move(declared)),
      transport_(std::move(transport)),
      registry_(std::move(registry)),
      conversion_(std::move(conversion)) {}

// Gives the same queue working on another transport, so operations inside a section go through the
// section's view. The copy must not outlive `view`.
RawQueue RawQueue::through(transport::Transport& view) const {
  // Shares no ownership: the section owns its view for as long as it runs.
  RawQueue copy(declared_, transport::SharedTransport(transport::SharedTransport(), &view), registry_, conversion_);
  // The constructor does not take the notices, so they have to be carried over by hand.
  copy.notices_ = notices_;
  return copy;
}

// Worded as a notice and not as a failure, because the log already holds the change and the
// document can be folded from it again.
std::string projection_notice(const transport::QueueName& queue, const transport::DocumentName& projection,
                              const transport::TransportError& error) {
  return fmt::format("{}: the projection {} could not be written, so the next operation brings it up to date from "
                     "the log: {}",
                     queue.text(), projection.text(), error.message());
}

QueueResult<void> RawQueue::validate_record(const json::Value& record) const {
  if (!declared_.schema) return {};
  // A declared schema with no registry to look it up in is an error, so a record never passes
  // unchecked.
  if (!registry_) {
    return std::unexpected(
        QueueError::Registry{declared_.name, schema::RegistryError::unknown(*declared_.schema, "nothing")});
  }
  // There are two layers here: an outer error means the check could not be made, while a value
  // inside the result is the description of an invalid record. An empty inner result means the
  // record is valid.
  auto checked = registry_->validate(*declared_.schema, record);
  if (!checked) return std::unexpected(QueueError::Registry{declared_.name, std::move(checked.error())});
  if (*checked) return std::unexpected(QueueError::Invalid{declared_.name, std::move(**checked)});
  return {};
}

// The record conversion, then the schema: what a record passes before it is
// appended.
static QueueResult<json::Value> admit(const RawQueue& queue, json::Value record) {
  // Conversion comes first, so the schema judges the record in the form that will be appended.
  auto converted = queue.conversion()(std::move(record));
  if (!converted) return std::unexpected(QueueError::RecordType{queue.name(), std::move(converted.error())});
  if (auto valid = queue.validate_record(*converted); !valid) return std::unexpected(std::move(valid.error()));
  return std::move(*converted);
}

// Takes one of three ways: a queue with state numbers from next_id, a numbered queue without state
// from its record count, and any other queue appends the record with no id added. In each, a
// record that is refused leaves nothing appended by this push.
QueueResult<StoredRecord> RawQueue::push(json::Value record) {
  if (has_state()) {
    // The callback moves `record` out, so it can be run only once per push.
    auto appended = change_state(*this, [&](QueueState& state) -> QueueResult<Events> {
      // Checked before the id is given out; the error names the last id that can exist.
      if (state.next_id == kMaxId) return std::unexpected(QueueError::IdsExhausted{name(), kMaxId - 1});
      // The id goes in before admission, so both the conversion and the schema see the record with
      // its id.
      auto numbered = record_with_id(name(), std::move(record), state.next_id);
      if (!numbered) return std::unexpected(std::move(numbered.error()));
      auto admitted = admit(*this, std::move(*numbered));
      if (!admitted) return std::unexpected(std::move(admitted.error()));
      Events events;
      events.emplace_back(QueueEvent::Queued, std::move(*admitted));
      return events;
    });
    if (!appended) return std::unexpected(std::move(appended.error()));
    // The callback returns exactly one event when it succeeds, so there is no check for an empty
    // list here as there is in claim.
    auto& [last, position] = appended->back();
    return stored(std::move(last), position);
  }

  if (declared_.numbered) {
    // Counting and appending have to share one section. Otherwise two pushes could both count 3
    // records and both take id 3.
    return run_section<StoredRecord>(*transport_, name(), [&](transport::Transport& view) -> QueueResult<StoredRecord> {
      auto counted = view.count_records(name());
      if (!counted) return std::unexpected(QueueError(counted.error()));
      const std::uint64_t count = *counted;
      auto numbered = record_with_id(name(), std::move(record), count);
      if (!numbered) return std::unexpected(std::move(numbered.error()));
      auto admitted = admit(*this, std::move(*numbered));
      if (!admitted) return std::unexpected(std::move(admitted.error()));
      // Appends through the section's view and not through `transport_`, so the count above and
      // this line belong to the same section.
      auto position = view.append(name(), json::to_compact(*admitted));
      if (!position) return std::unexpected(QueueError(position.error()));
      return StoredRecord{count, std::move(*admitted), *position};
    });
  }

  // No section is needed, as this append depends on nothing read beforehand. The result has an id
  // only if the record brought one.
  auto admitted = admit(*this, std::move(record));
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  auto position = transport_->append(name(), json::to_compact(*admitted));
  if (!position) return std::unexpected(QueueError(position.error()));
  return stored(std::move(*admitted), *position);
}

// With state, a claim is an event in the log and the same for all consumers, so `consumer` goes
// unused. Without state, it moves that consumer's own cursor and appends nothing.
QueueResult<std::optional<StoredRecord>> RawQueue::claim(const ConsumerName& consumer) {
  using Claimed = std::optional<StoredRecord>;
  if (has_state()) {
    auto appended = change_state(*this, [&](QueueState& state) -> QueueResult<Events> {
      Events events;
      if (auto chosen = choose_waiting(state.waiting, declared_.policy.blocking_first)) {
        // Copies the record, since the state keeps its own. When nothing waits, the event list
        // stays empty and the claim returns an empty result, not an error.
        events.emplace_back(QueueEvent::Claimed, state.waiting[*chosen]);
      }
      return events;
    });
    if (!appended) return std::unexpected(std::move(appended.error()));
    if (appended->empty()) return Claimed();
    auto& [record, position] = appended->back();
    return Claimed(stored(std::move(record), position));
  }

  // Reading the cursor, finding a record and committing run in one section, so two claims by the
  // same consumer cannot both start from one cursor and take the same record.
  return run_section<Claimed>(*transport_, name(), [&](transport::Transport& view) -> QueueResult<Claimed> {
    auto cursor = view.cursor(name(), consumer);
    if (!cursor) return std::unexpected(QueueError(cursor.error()));
    Claimed taken;
    // Batch by batch, so a claim near the cursor reads only as far as it needs.
    auto walked = for_each_record(view, name(), *cursor, kReadBatch, [&](const transport::RecordView& line) {
      // Returning true goes on to the next line, so lines that do not parse or do not satisfy
      // `claims` are passed over. The first that fits ends the walk with false.
      auto value = json::parse(line.bytes);
      if (!value) return true;
      if (declared_.claims && !predicate::evaluate_predicate(*declared_.claims, *value)) return true;
      taken = stored(std::move(*value), line.position);
      return false;
    });
    if (!walked) return std::unexpected(QueueError(walked.error()));
    // Nothing fitted, so the cursor stays where it was and the next claim looks at the same lines
    // again.
    if (!taken) return taken;
    // Moves the cursor past the taken record and all lines skipped before it. If lines end at 10,
    // 25 and 40 and the second is the first to fit, 25 is committed and the next claim starts with
    // the third. A failed commit gives the error and not the record.
    if (auto committed = view.commit(name(), consumer, taken->position); !committed) {
      return std::unexpected(QueueError(committed.error()));
    }
    return taken;
  });
}

// The only failures here come from the transport; they are wrapped as queue errors.
QueueResult<QueueState> RawQueue::refresh_state() {
  auto state = QueueState::refresh(declared_, conversion_, *transport_);
  if (!state) return std::unexpected(QueueError(state.error()));
  return std::move(*state);
}

// Gives the pending record with the position of its claim. The state holds the record but not that
// position, so the log is searched for it.
QueueResult<std::optional<StoredRecord>> RawQueue::state() {
  using Pending = std::optional<StoredRecord>;
  if (!has_state()) return Pending();
  auto state = refresh_state();
  if (!state) return std::unexpected(std::move(state.error()));
  if (!state->pending) return Pending();
  json::Value pending = std::move(*state->pending);
  std::optional<std::uint64_t> id = record_id(pending);
  // Without an id no claim line can be matched to the record, so its position is reported as token
  // 0.
  if (!id) return Pending(StoredRecord{std::nullopt, std::move(pending), Position::from_token(0)});
  Position claimed_at = Position::from_token(0);
  // Only a line that holds the word and the id in some spelling can be the
  // claim looked for; the others are not parsed.
  const RecordSieve claims(*id, QueueEvent::Claimed);
  // Walks the whole log and never stops early, because the last matching claim counts: a record
  // claimed at 120 and again at 300 gets 300. If no line matches, the position stays at token 0.
  auto walked = for_each_record(*transport_, name(), std::nullopt, kReadBatch, [&](const transport::RecordView& line) {
    // The sieve may let through lines that are not the claim, so the event and the id are compared
    // again after parsing.
    if (!claims.may_hold(line.bytes, conversion_)) return true;
    auto parsed = parse_queue_event(line.bytes, conversion_);
    if (parsed && parsed->event == QueueEvent::Claimed && parsed->id == *id) claimed_at = line.position;
    return true;
  });
  if (!walked) return std::unexpected(QueueError(walked.error()));
  return Pending(StoredRecord{id, std::move(pending), claimed_at});
}

// Makes sure the caller is answering the claim it saw. The position tells two claims of the same
// record apart, which the id alone cannot do.
QueueResult<StoredRecord> check_pending_position(RawQueue& queue, Position position) {
  if (!queue.has_state()) return std::unexpected(QueueError::Plain{queue.name(), kPendingSlot});
  auto pending = queue.state();
  if (!pending) return std::unexpected(std::move(pending.error()));
  // The outer result was checked above; this tests the optional inside it.
  if (!*pending) {
    return std::unexpected(QueueError::Pending{queue.name(), "nothing is pending, so there is nothing to answer"});
  }
  if ((*pending)->position != position) {
    return std::unexpected(QueueError::Pending{
        queue.name(), fmt::format("the pending record was claimed at position {}, not {}",
                                  (*pending)->position.token(), position.token())});
  }
  return std::move(**pending);
}

// Releases the pending record once its reply is on the answers queue. True means an Answered event
// was appended. False means nothing was: no record is pending, its id is another one, or no
// `expected_id` was given.
QueueResult<bool> RawQueue::answer_pending(std::optional<std::uint64_t> expected_id, Position reply_position) {
  if (!has_state()) return std::unexpected(QueueError::Plain{name(), kPendingSlot});
  if (!declared_.answers) {
    return std::unexpected(QueueError::Answer{
        name(), "it declares no answers queue for a reply to be on; answer_pending releases its slot"});
  }
  bool found = false;
  // `found` is set anew for each line, so the last line visited decides. With lines ending at 20,
  // 50 and 90, a reply at 50 stops at the second line and is found; a reply at 40 stops there too
  // and is not.
  auto walked = for_each_record(*transport_, *declared_.answers, std::nullopt, kReadBatch,
                                [&](const transport::RecordView& line) {
                                  // Positions only grow along the log.
                                  found = line.position == reply_position;
                                  return line.position.token() < reply_position.token();
                                });
  if (!walked) return std::unexpected(QueueError(walked.error()));
  if (!found) {
    return std::unexpected(QueueError::Answer{
        name(), fmt::format("no reply on {} ends at position {}; append the reply before answering with it",
                            declared_.answers->text(), reply_position.token())});
  }
  auto appended = change_state(*this, [&](QueueState& state) -> QueueResult<Events> {
    Events events;
    // The id is compared inside the change, against the state that the event will apply to. The
    // pending record may have been answered or replaced since the caller last looked.
    if (expected_id && state.pending && record_id(*state.pending) == *expected_id) {
      events.emplace_back(QueueEvent::Answered, *state.pending);
    }
    return events;
  });
  if (!appended) return std::unexpected(std::move(appended.error()));
  // An empty list is not an error, so a caller has to look at the value to learn whether its
  // answer took effect.
  return !appended->empty();
}

// The value to hand to wait_for_change as `since`.
QueueResult<transport::Fingerprint> RawQueue::fingerprint() {
  auto fingerprint = transport_->fingerprint(name());
  if (!fingerprint) return std::unexpected(QueueError(fingerprint.error()));
  return std::move(*fingerprint);
}

// Watches the log of this queue only and folds nothing, so after a change the caller still has to
// read or claim to learn what it was.
QueueResult<transport::Change> RawQueue::wait_for_change(const transport::Fingerprint& since,
                                                         std::chrono::milliseconds timeout) {
  auto change = transport_->wait_for_change(name(), since, timeout);
  if (!change) return std::unexpected(QueueError(change.error()));
  return std::move(*change);
}

}  // namespace qm::queue
