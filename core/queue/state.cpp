// The fold of a queue's log into its state, the seal, the projection
// document, loading and refreshing.
#include "core/queue/state.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "core/log_scan/batches.h"
#include "core/projection_text/projection.h"
#include "core/queue/records.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

using transport::Position;
using transport::Result;
using transport::TransportError;

namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

bool has_id(const json::Value& entry, std::uint64_t id) { return record_id(entry) == id; }

void queue_it(const DeclaredQueue& declared, QueueState& state, const json::Value& record, std::uint64_t id) {
  if (const std::optional<Supersede>& supersede = declared.policy.supersede_on) {
    if (!supersede->when || predicate::evaluate_predicate(*supersede->when, record)) {
      const json::Value* mine = supersede->key.resolve(record);
      state.waiting.erase_if([&](const json::Value& entry) {
        const json::Value* theirs = supersede->key.resolve(entry);
        if (mine == nullptr || theirs == nullptr) return mine == theirs;
        return *mine == *theirs;
      });
    }
  }
  state.waiting.push_back(record);
  state.next_id = std::max(state.next_id, id + 1);
}

void claim(const DeclaredQueue& declared, QueueState& state, std::uint64_t id) {
  std::size_t found = 0;
  while (found < state.waiting.size() && state.waiting.id_of(found) != id) ++found;
  if (found == state.waiting.size()) return;
  json::Value entry = state.waiting.take(found);
  if (!declared.policy.hold_pending || !is_flag_true(entry, "blocking")) return;
  if (is_flag_true(entry, "abandoned") && state.pending) return;
  std::optional<json::Value> before = std::move(state.pending);
  state.pending = std::move(entry);
  if (before && is_flag_true(*before, "abandoned")) state.waiting.push_back(std::move(*before));
}

void answer(QueueState& state, std::uint64_t id) {
  if (state.pending && has_id(*state.pending, id)) state.pending.reset();
}

void flag(const RecordConversion& conversion, QueueState& state, std::uint64_t id, bool on) {
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    if (state.waiting.id_of(i) == id) state.waiting.replace(i, set_abandoned_flag(conversion, state.waiting[i], on));
  }
  if (state.pending && has_id(*state.pending, id)) state.pending = set_abandoned_flag(conversion, *state.pending, on);
}

// A record is as deep as a log line may be; the document nests it two levels
// further (the document's object, the `waiting` array), and reads it back.
constexpr int kDocumentDepth = json::kMaxDepth + 2;

// The state a projection document holds, or none when it does not read as one.
std::optional<QueueState> read_candidate(std::string_view bytes, const RecordConversion& conversion) {
  auto parsed = json::parse(bytes, {.max_depth = kDocumentDepth});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Object& document = parsed->as_object();
  QueueState state;
  // The document read is ours: its values move into the state.
  if (json::Value* waiting = parsed->as_object().find("waiting")) {
    if (!waiting->is_array()) return std::nullopt;
    state.waiting.reserve(waiting->as_array().size());
    for (json::Value& entry : waiting->as_array()) {
      auto converted = conversion(std::move(entry));
      if (!converted) return std::nullopt;
      state.waiting.push_back(std::move(*converted));
    }
  }
  if (json::Value* pending = parsed->as_object().find("pending"); pending != nullptr && !pending->is_null()) {
    auto converted = conversion(std::move(*pending));
    if (!converted) return std::nullopt;
    state.pending = std::move(*converted);
  }
  if (const json::Value* next_id = document.find("next_id")) {
    if (!next_id->is_unsigned()) return std::nullopt;
    state.next_id = next_id->as_unsigned();
  }
  if (const json::Value* accounted = document.find("accounted"); accounted != nullptr && !accounted->is_null()) {
    if (!accounted->is_unsigned()) return std::nullopt;
    state.accounted = Position::from_token(accounted->as_unsigned());
  }
  if (const json::Value* seal = document.find("seal"); seal != nullptr && !seal->is_null()) {
    if (!seal->is_string()) return std::nullopt;
    state.seal = parse_seal_hex(seal->as_string());
    if (!state.seal) return std::nullopt;
  }
  return state;
}

// The state a document the program wrote holds (see `scan_document`): what
// `read_candidate` gives for it under the identity conversion, the waiting
// records left as their text.
QueueState scanned_candidate(ScannedDocument scanned, std::shared_ptr<const std::string> document) {
  QueueState state;
  state.waiting = std::move(scanned.waiting);
  state.waiting.adopt(std::move(document));
  if (scanned.pending != "null") {
    // The pending record stands one level less deep than a waiting one.
    auto pending = json::parse(scanned.pending, {.max_depth = json::kMaxDepth + 1});
    state.pending = pending ? std::move(*pending) : json::Value();
  }
  state.next_id = scanned.next_id;
  if (scanned.accounted) state.accounted = Position::from_token(*scanned.accounted);
  state.seal = scanned.seal;
  return state;
}

bool log_was_replaced(const TransportError& error) {
  return error.is<TransportError::PastEnd>() || error.is<TransportError::NotABoundary>();
}

// The states this process last wrote as projection documents, each with the
// bytes it wrote: a load that reads the same bytes takes the state instead of
// reading and sealing them again. A document's bytes alone decide the state a
// load reads from it (under the identity conversion), so this changes no
// result, only what it costs.
class WrittenStates {
 public:
  std::optional<QueueState> take(std::string_view document) {
    std::lock_guard lock(mutex_);
    for (auto it = states_.begin(); it != states_.end(); ++it) {
      if (it->waiting.text() == document) {
        QueueState state = std::move(*it);
        states_.erase(it);
        return state;
      }
    }
    return std::nullopt;
  }

  void keep(QueueState state) {
    std::lock_guard lock(mutex_);
    std::erase_if(states_, [&](const QueueState& kept) { return kept.waiting.text() == state.waiting.text(); });
    if (states_.size() == kKept) states_.erase(states_.begin());
    states_.push_back(std::move(state));
  }

 private:
  // A few queues at once, as when a reply binds a question queue and its
  // answers queue.
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::vector<QueueState> states_;  // the newest last
};

// Never destroyed: a process that ends holding a large state does not spend
// its last moments taking it apart.
WrittenStates& written_states() {
  static auto* states = new WrittenStates;
  return *states;
}

// The storage of a document no state holds any more, for the next one to be
// written into: its pages are the process's already.
thread_local std::string spare_document;

void spare(std::shared_ptr<const std::string> document) {
  // Every document is made as a mutable string; this one is ours alone.
  if (document && document.use_count() == 1) spare_document = std::move(*std::const_pointer_cast<std::string>(document));
}

}  // namespace

std::string QueueState::seal_input(const QueueState& state) {
  std::string out = "[[";
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::write_compact(out, state.waiting[i]);
  }
  out += "],";
  if (state.pending) {
    json::write_compact(out, *state.pending);
  } else {
    out += "null";
  }
  out.push_back(',');
  out += std::to_string(state.next_id);
  out.push_back(']');
  std::uint64_t accounted = state.accounted ? state.accounted->token() : 0;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((accounted >> (8 * i)) & 0xff));
  return out;
}

std::optional<Seal> QueueState::compute_seal(const QueueState& state) {
  if (!state.accounted) return std::nullopt;
  return fnv1a_128(seal_input(state));
}

std::string QueueState::to_document(const QueueState& state) {
  json::Object document;
  json::Array waiting;
  waiting.reserve(state.waiting.size());
  for (const json::Value& entry : state.waiting) waiting.push_back(entry);
  document.push_back("waiting", json::Value(std::move(waiting)));
  document.push_back("pending", state.pending ? *state.pending : json::Value());
  document.push_back("next_id", json::Value(state.next_id));
  if (state.accounted) document.push_back("accounted", json::Value(state.accounted->token()));
  if (state.seal) document.push_back("seal", json::Value(seal_hex(*state.seal)));
  return json::to_pretty(json::Value(std::move(document)));
}

void QueueState::apply(const DeclaredQueue& declared, const RecordConversion& conversion, QueueState& state,
                       std::optional<QueueEvent> event, const json::Value& record) {
  std::optional<std::uint64_t> id = record_id(record);
  if (!id) return;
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
  std::optional<Position> from;
  // A document without `accounted` is trusted as it stands, and only the log
  // records at or above its `next_id` are folded on top.
  bool skipping = false;
  std::uint64_t skip_below = 0;
  if (const std::optional<transport::DocumentName>& projection = declared.policy.projection) {
    auto bytes = io.document(declared.name, *projection);
    std::optional<QueueState> candidate;
    bool sealed = false;  // the candidate's seal is known to hold
    if (bytes && *bytes) {
      // Made mutable, so that its storage can serve a later document.
      std::shared_ptr<const std::string> document = std::make_shared<std::string>(std::move(**bytes));
      if (conversion.is_identity()) {
        candidate = written_states().take(*document);
        sealed = candidate.has_value();
        if (sealed) {
          spare(std::move(document));
        } else if (auto scanned = scan_document(*document)) {
          // A document we wrote: its records stay text, sealed over it.
          candidate = scanned_candidate(std::move(*scanned), std::move(document));
        }
      }
      // Any other spelling of the values is read, and sealed from them.
      if (!candidate) candidate = read_candidate(*document, conversion);
      if (candidate) candidate->exact = conversion.is_identity();
    }
    if (candidate && !candidate->accounted) {
      skipping = true;
      skip_below = candidate->next_id;
      candidate->seal.reset();
      loaded.state = std::move(*candidate);
      loaded.moved = true;
    } else if (candidate && (sealed || candidate->seal == reseal(*candidate))) {
      from = candidate->accounted;
      loaded.state = std::move(*candidate);
    }
  }

  for (int attempt = 0;; ++attempt) {
    Position end = from.value_or(Position::from_token(0));
    auto folded = for_each_record(io, declared.name, from, kReadBatch, [&](const transport::RecordView& line) {
      loaded.moved = true;
      end = line.position;
      std::optional<QueueLine> parsed = parse_queue_event(line.bytes, conversion);
      if (parsed && !(skipping && parsed->id < skip_below)) {
        apply(declared, conversion, loaded.state, parsed->event, parsed->record);
      }
      return true;
    });
    if (!folded) {
      // The log was replaced or truncated under the document: fold it whole.
      if (attempt == 0 && from && log_was_replaced(folded.error())) {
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
  loaded.state.seal = reseal(loaded.state);
  return loaded;
}

std::optional<Seal> QueueState::reseal(QueueState& state) {
  SealHash hash = state.waiting.seal();
  if (!state.accounted) return std::nullopt;
  std::string rest = "],";
  if (state.pending) {
    json::write_compact(rest, *state.pending);
  } else {
    rest += "null";
  }
  rest.push_back(',');
  rest += std::to_string(state.next_id);
  rest.push_back(']');
  const std::uint64_t accounted = state.accounted->token();
  for (int i = 0; i < 8; ++i) rest.push_back(static_cast<char>((accounted >> (8 * i)) & 0xff));
  hash.add(rest);
  return hash.value();
}

std::string_view QueueState::seal_and_render(QueueState& state) {
  state.seal = reseal(state);
  std::string out;
  std::optional<std::string> old = state.waiting.take_document();
  const bool over_document = old.has_value();
  if (over_document) {
    out = std::move(*old);
  } else {
    out = std::move(spare_document);
    out.clear();
    const std::shared_ptr<const std::string>& kept = state.waiting.document();
    out.reserve(kept ? kept->size() + 256 : 64 * state.waiting.size() + 256);
  }
  const std::size_t start = state.waiting.write(out, "{\n  \"waiting\": ", over_document);
  out += ",\n  \"pending\": ";
  if (state.pending) {
    json::write_pretty(out, *state.pending, 1);
  } else {
    out += "null";
  }
  out += ",\n  \"next_id\": ";
  out += std::to_string(state.next_id);
  if (state.seal) {
    out += ",\n  \"accounted\": ";
    out += std::to_string(state.accounted->token());
    out += ",\n  \"seal\": \"";
    out += seal_hex(*state.seal);
    out.push_back('"');
  }
  out += "\n}";
  std::shared_ptr<const std::string> replaced = state.waiting.document();
  state.waiting.adopt(std::make_shared<std::string>(std::move(out)), start);
  spare(std::move(replaced));
  return state.waiting.text();
}

void QueueState::remember(QueueState state) {
  if (!state.exact || !state.waiting.document() || !state.seal) return;
  written_states().keep(std::move(state));
}

bool QueueState::reads_back(std::string_view line, const json::Value& record, const RecordConversion& conversion) {
  std::optional<QueueLine> reread = parse_queue_event(line, conversion);
  return reread && same_value(reread->record, record);
}

Result<QueueState> QueueState::refresh(const DeclaredQueue& declared, const RecordConversion& conversion,
                                       transport::Transport& transport) {
  auto loaded = load(declared, conversion, transport);
  if (!loaded) return std::unexpected(loaded.error());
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
    if (auto value = json::parse(line.bytes)) records.push_back(ScannedRecord{std::move(*value), line.position});
    return true;
  });
  if (!walked) return std::unexpected(walked.error());
  return records;
}

}  // namespace qm::queue
