// The fold of a queue's log into its state, the seal, the projection
// document, loading and refreshing.
#include "core/queue/state.h"

#include <algorithm>
#include <limits>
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

// The published 128-bit FNV-1a parameters: the offset basis, and the prime
// 2^88 + 315.
constexpr Seal kFnvOffset = (static_cast<Seal>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
constexpr Seal kFnvPrime = (static_cast<Seal>(1) << 88) + 315;

bool has_id(const json::Value& entry, std::uint64_t id) { return record_id(entry) == id; }

void queue_it(const QueueParts& parts, QueueState& state, const json::Value& record, std::uint64_t id) {
  if (const config::Supersede* supersede = parts.supersede_on()) {
    if (!supersede->when || predicate::evaluate_predicate(*supersede->when, record)) {
      const json::Value* mine = supersede->key.resolve(record);
      std::erase_if(state.waiting, [&](const json::Value& entry) {
        const json::Value* theirs = supersede->key.resolve(entry);
        if (mine == nullptr || theirs == nullptr) return mine == theirs;
        return *mine == *theirs;
      });
    }
  }
  state.waiting.push_back(record);
  state.next_id = std::max(state.next_id, id + 1);
}

void claim(const QueueParts& parts, QueueState& state, std::uint64_t id) {
  auto found = std::find_if(state.waiting.begin(), state.waiting.end(),
                            [&](const json::Value& entry) { return has_id(entry, id); });
  if (found == state.waiting.end()) return;
  json::Value entry = std::move(*found);
  state.waiting.erase(found);
  if (!parts.hold_pending() || !is_flag_true(entry, "blocking")) return;
  if (is_flag_true(entry, "abandoned") && state.pending) return;
  std::optional<json::Value> before = std::move(state.pending);
  state.pending = std::move(entry);
  if (before && is_flag_true(*before, "abandoned")) state.waiting.push_back(std::move(*before));
}

void answer(QueueState& state, std::uint64_t id) {
  if (state.pending && has_id(*state.pending, id)) state.pending.reset();
}

void flag(const RecordConversion& conversion, QueueState& state, std::uint64_t id, bool on) {
  for (json::Value& entry : state.waiting) {
    if (has_id(entry, id)) entry = set_abandoned_flag(conversion, entry, on);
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
  if (const json::Value* waiting = document.find("waiting")) {
    if (!waiting->is_array()) return std::nullopt;
    state.waiting.reserve(waiting->as_array().size());
    for (const json::Value& entry : waiting->as_array()) {
      auto converted = conversion(entry);
      if (!converted) return std::nullopt;
      state.waiting.push_back(std::move(*converted));
    }
  }
  if (const json::Value* pending = document.find("pending"); pending != nullptr && !pending->is_null()) {
    auto converted = conversion(*pending);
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

}  // namespace

Seal fnv1a_128(std::string_view bytes) {
  Seal hash = kFnvOffset;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  return hash;
}

std::string seal_hex(Seal seal) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 31; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[static_cast<unsigned>(seal & 0xf)];
    seal >>= 4;
  }
  return text;
}

std::optional<Seal> parse_seal_hex(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  Seal value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    value = (value << 4) | digit;
  }
  return value;
}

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
  std::optional<Position> from;
  // A document without `accounted` is trusted as it stands, and only the log
  // records at or above its `next_id` are folded on top.
  bool skipping = false;
  std::uint64_t skip_below = 0;
  if (const transport::DocumentName* projection = parts.projection()) {
    auto bytes = io.document(parts.name, *projection);
    std::optional<QueueState> candidate;
    if (bytes && *bytes) candidate = read_candidate(**bytes, conversion);
    if (candidate && !candidate->accounted) {
      skipping = true;
      skip_below = candidate->next_id;
      candidate->seal.reset();
      loaded.state = std::move(*candidate);
      loaded.moved = true;
    } else if (candidate && candidate->seal == compute_seal(*candidate)) {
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
        from.reset();
        skipping = false;
        continue;
      }
      return std::unexpected(folded.error());
    }
    loaded.state.accounted = end;
    break;
  }
  loaded.state.seal = compute_seal(loaded.state);
  return loaded;
}

Result<QueueState> QueueState::refresh(const QueueParts& parts, const RecordConversion& conversion,
                                       transport::Transport& transport) {
  auto loaded = load(parts, conversion, transport);
  if (!loaded) return std::unexpected(loaded.error());
  if (loaded->moved) {
    if (const transport::DocumentName* projection = parts.projection()) {
      (void)transport.replace_document(parts.name, *projection, to_document(loaded->state));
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
