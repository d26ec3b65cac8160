// The fold of a queue's log into its state, the seal, the projection
// document, loading and refreshing.
#include "core/queue/state.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "core/queue/batches.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

using transport::Position;
using transport::Result;
using transport::TransportError;

namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

bool has_id(const json::Value& entry, std::uint64_t id) { return record_id(entry) == id; }

// The kept text of a waiting list that changed behind the fold's back says
// nothing about it any more.
void keep_text_in_step(QueueState& state) {
  if (state.text.fits(state.waiting.size())) return;
  state.text.document.reset();
  state.text.entries.assign(state.waiting.size(), ProjectionText::Entry{});
  state.text.sealed = 0;
}

void queue_it(const QueueParts& parts, QueueState& state, const json::Value& record, std::uint64_t id) {
  if (const config::Supersede* supersede = parts.supersede_on()) {
    if (!supersede->when || predicate::evaluate_predicate(*supersede->when, record)) {
      const json::Value* mine = supersede->key.resolve(record);
      // The entries that stay move up, their text with them.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < state.waiting.size(); ++i) {
        const json::Value* theirs = supersede->key.resolve(state.waiting[i]);
        const bool superseded = (mine == nullptr || theirs == nullptr) ? mine == theirs : *mine == *theirs;
        if (superseded) {
          state.text.sealed = std::min(state.text.sealed, kept);
          continue;
        }
        if (kept != i) {
          state.waiting[kept] = std::move(state.waiting[i]);
          state.text.entries[kept] = state.text.entries[i];
        }
        ++kept;
      }
      state.waiting.resize(kept);
      state.text.entries.resize(kept);
    }
  }
  state.waiting.push_back(record);
  state.text.append();
  state.next_id = std::max(state.next_id, id + 1);
}

void claim(const QueueParts& parts, QueueState& state, std::uint64_t id) {
  auto found = std::find_if(state.waiting.begin(), state.waiting.end(),
                            [&](const json::Value& entry) { return has_id(entry, id); });
  if (found == state.waiting.end()) return;
  json::Value entry = std::move(*found);
  state.text.erase(static_cast<std::size_t>(found - state.waiting.begin()));
  state.waiting.erase(found);
  if (!parts.hold_pending() || !is_flag_true(entry, "blocking")) return;
  if (is_flag_true(entry, "abandoned") && state.pending) return;
  std::optional<json::Value> before = std::move(state.pending);
  state.pending = std::move(entry);
  if (before && is_flag_true(*before, "abandoned")) {
    state.waiting.push_back(std::move(*before));
    state.text.append();
  }
}

void answer(QueueState& state, std::uint64_t id) {
  if (state.pending && has_id(*state.pending, id)) state.pending.reset();
}

void flag(const RecordConversion& conversion, QueueState& state, std::uint64_t id, bool on) {
  for (std::size_t i = 0; i < state.waiting.size(); ++i) {
    json::Value& entry = state.waiting[i];
    if (has_id(entry, id)) {
      entry = set_abandoned_flag(conversion, entry, on);
      state.text.change(i);
    }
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
      if (*it->text.document == document) {
        QueueState state = std::move(*it);
        states_.erase(it);
        return state;
      }
    }
    return std::nullopt;
  }

  void keep(QueueState state) {
    std::lock_guard lock(mutex_);
    std::erase_if(states_, [&](const QueueState& kept) { return *kept.text.document == *state.text.document; });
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
  document.push_back("waiting", json::Value(json::Array(state.waiting)));
  document.push_back("pending", state.pending ? *state.pending : json::Value());
  document.push_back("next_id", json::Value(state.next_id));
  if (state.accounted) document.push_back("accounted", json::Value(state.accounted->token()));
  if (state.seal) document.push_back("seal", json::Value(seal_hex(*state.seal)));
  return json::to_pretty(json::Value(std::move(document)));
}

void QueueState::apply(const QueueParts& parts, const RecordConversion& conversion, QueueState& state,
                       std::optional<QueueEvent> event, const json::Value& record) {
  keep_text_in_step(state);
  std::optional<std::uint64_t> id = record_id(record);
  if (!id) return;
  if (!event) {
    if (*id >= state.next_id) {
      if (*id != kMaxId) queue_it(parts, state, record, *id);
    } else {
      flag(conversion, state, *id, is_flag_true(record, "abandoned"));
    }
    return;
  }
  switch (*event) {
    case QueueEvent::Queued:
      if (*id != kMaxId) queue_it(parts, state, record, *id);
      return;
    case QueueEvent::Claimed: claim(parts, state, *id); return;
    case QueueEvent::Answered: answer(state, *id); return;
    case QueueEvent::Abandoned: flag(conversion, state, *id, true); return;
    case QueueEvent::Attended: flag(conversion, state, *id, false); return;
  }
}

Result<QueueState::Loaded> QueueState::load(const QueueParts& parts, const RecordConversion& conversion,
                                            transport::Transport& io) {
  Loaded loaded;
  // Records read from a log or a document are what their text says; only a
  // conversion of our own could make them something else.
  loaded.state.text.exact = conversion.is_identity();
  std::optional<Position> from;
  // A document without `accounted` is trusted as it stands, and only the log
  // records at or above its `next_id` are folded on top.
  bool skipping = false;
  std::uint64_t skip_below = 0;
  if (const transport::DocumentName* projection = parts.projection()) {
    auto bytes = io.document(parts.name, *projection);
    std::optional<QueueState> candidate;
    bool sealed = false;  // the candidate's seal is known to hold
    if (bytes && *bytes) {
      // Made mutable, so that its storage can serve a later document.
      std::shared_ptr<const std::string> document = std::make_shared<std::string>(std::move(**bytes));
      if (conversion.is_identity()) {
        candidate = written_states().take(*document);
        sealed = candidate.has_value();
        if (sealed) spare(std::move(document));
      }
      if (!candidate) {
        candidate = read_candidate(*document, conversion);
        if (candidate) {
          candidate->text.exact = conversion.is_identity();
          // A document we wrote is sealed over its own bytes; any other
          // spelling of the same values is written out again to be sealed.
          if (conversion.is_identity()) {
            if (auto text = scan_document(std::move(document))) {
              text->exact = true;
              candidate->text = std::move(*text);
            }
          }
        }
      }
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
    auto folded = for_each_record(io, parts.name, from, kReadBatch, [&](const transport::ReadRecord& line) {
      loaded.moved = true;
      end = line.position;
      std::optional<QueueLine> parsed = parse_queue_event(line.bytes, conversion);
      if (parsed && !(skipping && parsed->id < skip_below)) {
        apply(parts, conversion, loaded.state, parsed->event, parsed->record);
      }
      return true;
    });
    if (!folded) {
      // The log was replaced or truncated under the document: fold it whole.
      if (attempt == 0 && from && log_was_replaced(folded.error())) {
        loaded = Loaded{QueueState{}, true};
        loaded.state.text.exact = conversion.is_identity();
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
  keep_text_in_step(state);
  ProjectionText& text = state.text;
  SealHash hash;
  if (text.sealed == 0) {
    hash.add("[[");
  } else {
    hash = text.entries[text.sealed - 1].after;
  }
  std::string compact;
  for (std::size_t i = text.sealed; i < state.waiting.size(); ++i) {
    if (i > 0) hash.add(',');
    if (text.entries[i].size > 0) {
      hash.add_pretty(text.text_of(i));
    } else {
      compact.clear();
      json::write_compact(compact, state.waiting[i]);
      hash.add(compact);
    }
    text.entries[i].after = hash;
  }
  text.sealed = state.waiting.size();
  if (!state.accounted) return std::nullopt;
  compact = "],";
  if (state.pending) {
    json::write_compact(compact, *state.pending);
  } else {
    compact += "null";
  }
  compact.push_back(',');
  compact += std::to_string(state.next_id);
  compact.push_back(']');
  const std::uint64_t accounted = state.accounted->token();
  for (int i = 0; i < 8; ++i) compact.push_back(static_cast<char>((accounted >> (8 * i)) & 0xff));
  hash.add(compact);
  return hash.value();
}

// The text between two waiting records of a document.
constexpr std::string_view kBetweenRecords = ",\n    ";

const std::string& QueueState::seal_and_render(QueueState& state) {
  state.seal = reseal(state);
  ProjectionText& text = state.text;
  const std::string* old = text.document.get();
  std::string out = std::move(spare_document);
  out.clear();
  out.reserve(old != nullptr ? old->size() + 256 : 64 * state.waiting.size() + 256);
  out += "{\n  \"waiting\": ";
  if (state.waiting.empty()) {
    out += "[]";
  } else {
    out.push_back('[');
    const std::size_t count = state.waiting.size();
    for (std::size_t i = 0; i < count;) {
      if (i > 0) out.push_back(',');
      out += "\n    ";
      if (old == nullptr || text.entries[i].size == 0) {
        ProjectionText::Entry& entry = text.entries[i];
        entry.begin = out.size();
        json::write_pretty(out, state.waiting[i], 2);
        entry.size = out.size() - entry.begin;
        ++i;
        continue;
      }
      // The records that stand side by side in the old document go over in
      // one piece, the text between them included.
      std::size_t last = i;
      while (last + 1 < count && text.entries[last + 1].size > 0 &&
             text.entries[last + 1].begin == text.entries[last].begin + text.entries[last].size + kBetweenRecords.size()) {
        ++last;
      }
      const std::size_t from = text.entries[i].begin;
      const std::size_t to = text.entries[last].begin + text.entries[last].size;
      const std::size_t shift = out.size();
      out.append(*old, from, to - from);
      for (std::size_t k = i; k <= last; ++k) text.entries[k].begin = text.entries[k].begin - from + shift;
      i = last + 1;
    }
    out += "\n  ]";
  }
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
  std::shared_ptr<const std::string> written = std::make_shared<std::string>(std::move(out));
  spare(std::exchange(text.document, std::move(written)));
  return *text.document;
}

void QueueState::remember(QueueState state) {
  if (!state.text.exact || !state.text.document || !state.seal) return;
  written_states().keep(std::move(state));
}

bool QueueState::reads_back(std::string_view line, const json::Value& record, const RecordConversion& conversion) {
  std::optional<QueueLine> reread = parse_queue_event(line, conversion);
  return reread && same_value(reread->record, record);
}

Result<QueueState> QueueState::refresh(const QueueParts& parts, const RecordConversion& conversion,
                                       transport::Transport& transport) {
  auto loaded = load(parts, conversion, transport);
  if (!loaded) return std::unexpected(loaded.error());
  if (loaded->moved) {
    if (const transport::DocumentName* projection = parts.projection()) {
      (void)transport.replace_document(parts.name, *projection, seal_and_render(loaded->state));
    }
  }
  return std::move(loaded->state);
}

Result<std::vector<ScannedRecord>> scan_queue(transport::Transport& io, const transport::QueueName& queue,
                                              std::optional<Position> after) {
  std::vector<ScannedRecord> records;
  auto walked = for_each_record(io, queue, after, kReadBatch, [&](const transport::ReadRecord& line) {
    if (auto value = json::parse(line.bytes)) records.push_back(ScannedRecord{std::move(*value), line.position});
    return true;
  });
  if (!walked) return std::unexpected(walked.error());
  return records;
}

}  // namespace qm::queue
