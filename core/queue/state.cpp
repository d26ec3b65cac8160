// The fold of a queue's log into its state, loading and refreshing.
#include "core/queue/state.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/log_scan/batches.h"
#include "core/queue/document.h"
#include "core/queue/records.h"
#include "platform/json/reader.h"

namespace qm::queue {

using transport::Position;
using transport::Result;

namespace {

// An id of this value is never queued, because `next_id` must be one past it and would wrap round
// to 0.
constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// An entry without a readable id matches no id, since an empty optional never equals a number.
bool has_id(const json::Value& entry, std::uint64_t id) { return record_id(entry) == id; }

// Puts a record at the end of the waiting list, first removing the waiting entries it supersedes.
// The pending record is left alone even when its key matches. Callers must keep `kMaxId` out, as
// `id + 1` is taken below.
void queue_it(const DeclaredQueue& declared, QueueState& state, const json::Value& record, std::uint64_t id) {
  if (const std::optional<Supersede>& supersede = declared.policy.supersede_on) {
    if (!supersede->when || predicate::evaluate_predicate(*supersede->when, record)) {
      const json::Value* mine = supersede->key.resolve(record);
      state.waiting.erase_if([&](const json::Value& entry) {
        const json::Value* theirs = supersede->key.resolve(entry);
        // Two missing keys count as equal, so a record without the key supersedes the waiting
        // entries that also lack it, while a missing key never matches a present one.
        if (mine == nullptr || theirs == nullptr) return mine == theirs;
        return *mine == *theirs;
      });
    }
  }
  state.waiting.push_back(record);
  // Queuing an old id must not lower the mark: with `next_id` 8, id 3 leaves it at 8 and id 9
  // raises it to 10.
  state.next_id = std::max(state.next_id, id + 1);
}

// Takes the first waiting entry with this id off the list. It becomes pending only when the policy
// holds pending records and the entry is blocking; otherwise the claim ends its life in the state.
// An id that is not waiting changes nothing.
void claim(const DeclaredQueue& declared, QueueState& state, std::uint64_t id) {
  std::size_t found = 0;
  while (found < state.waiting.size() && state.waiting.id_of(found) != id) ++found;
  if (found == state.waiting.size()) return;
  json::Value entry = state.waiting.take(found);
  if (!declared.policy.hold_pending || !is_flag_true(entry, "blocking")) return;
  // An abandoned entry never displaces a record already pending; it has left the waiting list and
  // is dropped.
  if (is_flag_true(entry, "abandoned") && state.pending) return;
  std::optional<json::Value> before = std::move(state.pending);
  state.pending = std::move(entry);
  // A displaced pending record goes back to the end of the waiting list only if it was abandoned;
  // any other is replaced for good.
  if (before && is_flag_true(*before, "abandoned")) state.waiting.push_back(std::move(*before));
}

// Matching on the id makes an answer to a record that is no longer pending harmless to the one
// that is.
void answer(QueueState& state, std::uint64_t id) {
  if (state.pending && has_id(*state.pending, id)) state.pending.reset();
}

// Sets or clears the abandoned flag wherever the id is held. The loop does not stop at the first
// match, because a queued event may repeat an id, and replacing in place keeps the order of the
// list.
void flag(const RecordConversion& conversion, QueueState& state, std::uint64_t id, bool on) {
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    if (state.waiting.id_of(i) == id) state.waiting.replace(i, set_abandoned_flag(conversion, state.waiting[i], on));
  }
  if (state.pending && has_id(*state.pending, id)) state.pending = set_abandoned_flag(conversion, *state.pending, on);
}

}  // namespace

void QueueState::apply(const DeclaredQueue& declared, const RecordConversion& conversion, QueueState& state,
                       std::optional<QueueEvent> event, const json::Value& record) {
  std::optional<std::uint64_t> id = record_id(record);
  if (!id) return;
  // A plain record tells its meaning by its id. With `next_id` 5, a record of id 5 is new and is
  // queued, making `next_id` 6; a second record of id 5 then only updates the abandoned flag, and
  // its other fields are ignored.
  if (!event) {
    if (*id >= state.next_id) {
      if (*id != kMaxId) queue_it(declared, state, record, *id);
    } else {
      flag(conversion, state, *id, is_flag_true(record, "abandoned"));
    }
    return;
  }
  switch (*event) {
    case QueueEvent::Queued:
      // Unlike a plain record, an explicit queued event enters the list even when its id lies
      // below `next_id`.
      if (*id != kMaxId) queue_it(declared, state, record, *id);
      return;
    case QueueEvent::Claimed: claim(declared, state, *id); return;
    case QueueEvent::Answered: answer(state, *id); return;
    case QueueEvent::Abandoned: flag(conversion, state, *id, true); return;
    case QueueEvent::Attended: flag(conversion, state, *id, false); return;
  }
}

Result<QueueState::Loaded> QueueState::load(const DeclaredQueue& declared, const RecordConversion& conversion,
                                            transport::Transport& io) {
  Loaded loaded;
  // Records read from a log or a document are what their text says; only a
  // conversion of our own could make them something else.
  loaded.state.exact = conversion.is_identity();
  // Stays empty unless a document passes its check, and then the log is folded from its start.
  std::optional<Position> from;
  // A document without `accounted` is trusted as it stands, and only the log
  // records at or above its `next_id` are folded on top.
  bool skipping = false;
  std::uint64_t skip_below = 0;
  if (const std::optional<transport::DocumentName>& projection = declared.policy.projection) {
    auto bytes = io.document(declared.name, *projection);
    std::optional<DocumentState> read;
    // A document that cannot be fetched or read is no error here: `read` stays empty and the log
    // alone gives the state.
    if (bytes && *bytes) read = read_document_state(std::move(**bytes), conversion);
    if (read && !read->state.accounted) {
      skipping = true;
      skip_below = read->state.next_id;
      read->state.seal.reset();
      loaded.state = std::move(read->state);
      // Counts as moved even if the log adds nothing, so that a refresh writes the document back
      // with a position and a seal.
      loaded.moved = true;
    } else if (read && (read->sealed || read->state.seal == reseal(read->state))) {
      from = read->state.accounted;
      loaded.state = std::move(read->state);
    }
  }

  // Runs at most twice: the retry needs `from`, and clears it.
  for (int attempt = 0;; ++attempt) {
    // With no new lines the end stays where the document left it, or at token 0 for a log folded
    // from its start.
    Position end = from.value_or(Position::from_token(0));
    auto folded = for_each_record(io, declared.name, from, kReadBatch, [&](const transport::RecordView& line) {
      // Set before parsing, because even an unreadable line advances the position the document
      // must record.
      loaded.moved = true;
      end = line.position;
      std::optional<QueueLine> parsed = parse_queue_event(line.bytes, conversion);
      // With `skip_below` 7, every line about id 4 is passed over, its claims and answers
      // included, and folding starts with lines about id 7 or higher.
      if (parsed && !(skipping && parsed->id < skip_below)) {
        apply(declared, conversion, loaded.state, parsed->event, parsed->record);
      }
      return true;
    });
    if (!folded) {
      // The log was replaced or truncated under the document: fold it whole.
      if (attempt == 0 && from && log_replaced_under(folded.error())) {
        // Drops the document's state along with anything the failed pass folded onto it, and marks
        // the load as moved so that a refresh replaces the stale document.
        loaded = Loaded{QueueState{}, true};
        loaded.state.exact = conversion.is_identity();
        from.reset();
        skipping = false;
        continue;
      }
      return std::unexpected(folded.error());
    }
    loaded.state.accounted = end;
    break;
  }
  // Must come after `accounted` is set, as the seal covers the position too.
  loaded.state.seal = reseal(loaded.state);
  return loaded;
}

Result<QueueState> QueueState::refresh(const DeclaredQueue& declared, const RecordConversion& conversion,
                                       transport::Transport& transport) {
  auto loaded = load(declared, conversion, transport);
  if (!loaded) return std::unexpected(loaded.error());
  // An unmoved state matches its document already, so nothing is written.
  if (loaded->moved) {
    if (const std::optional<transport::DocumentName>& projection = declared.policy.projection) {
      (void)transport.replace_document(declared.name, *projection, seal_and_render(loaded->state));
    }
  }
  return std::move(loaded->state);
}

Result<std::vector<ScannedRecord>> scan_queue(transport::Transport& io, const transport::QueueName& queue,
                                              std::optional<Position> after) {
  std::vector<ScannedRecord> records;
  auto walked = for_each_record(io, queue, after, kReadBatch, [&](const transport::RecordView& line) {
    // A line that does not parse is left out, but the walk goes on. Should the walk itself fail,
    // the records gathered so far are discarded with it.
    if (auto value = json::parse(line.bytes)) records.push_back(ScannedRecord{std::move(*value), line.position});
    return true;
  });
  if (!walked) return std::unexpected(walked.error());
  return records;
}

}  // namespace qm::queue
