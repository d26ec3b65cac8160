// Sealing a state and writing its projection document, and reading a state
// back from a document's bytes.
#include "core/queue/document.h"

#include <memory>
#include <utility>

#include "core/projection_text/scan.h"
#include "core/projection_text/written.h"
#include "core/queue_format/projection_document.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::queue {

using transport::Position;

namespace {

WrittenStates<QueueState>& written_states() { return WrittenStates<QueueState>::of_process(); }

// The state a projection document holds in any spelling, or none when it
// does not read as one.
std::optional<QueueState> read_candidate(std::string_view bytes, const RecordConversion& conversion) {
  std::optional<DocumentValues> values = read_document(bytes);
  if (!values) return std::nullopt;
  QueueState state;
  state.waiting.reserve(values->waiting.size());
  for (json::Value& entry : values->waiting) {
    auto converted = conversion(std::move(entry));
    if (!converted) return std::nullopt;
    state.waiting.push_back(std::move(*converted));
  }
  if (values->pending) {
    auto converted = conversion(std::move(*values->pending));
    if (!converted) return std::nullopt;
    state.pending = std::move(*converted);
  }
  state.next_id = values->next_id;
  if (values->accounted) state.accounted = Position::from_token(*values->accounted);
  state.seal = values->seal;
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

}  // namespace

std::optional<DocumentState> read_document_state(std::string bytes, const RecordConversion& conversion) {
  std::optional<QueueState> candidate;
  bool sealed = false;
  // Made mutable, so that its storage can serve a later document.
  std::shared_ptr<const std::string> document = std::make_shared<std::string>(std::move(bytes));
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
  if (!candidate) return std::nullopt;
  candidate->exact = conversion.is_identity();
  return DocumentState{std::move(*candidate), sealed};
}

std::optional<Seal> reseal(QueueState& state) {
  SealHash hash = state.waiting.seal();
  if (!state.accounted) return std::nullopt;
  std::string rest;
  write_seal_rest(rest, state.pending, state.next_id, state.accounted->token());
  hash.add(rest);
  return hash.value();
}

std::string_view seal_and_render(QueueState& state) {
  state.seal = reseal(state);
  std::string out;
  std::optional<std::string> old = state.waiting.take_document();
  const bool over_document = old.has_value();
  if (over_document) {
    out = std::move(*old);
  } else {
    out = std::move(spare_document());
    out.clear();
    const std::shared_ptr<const std::string>& kept = state.waiting.document();
    out.reserve(kept ? kept->size() + 256 : 64 * state.waiting.size() + 256);
  }
  const std::size_t start = state.waiting.write(out, kDocumentHead, over_document);
  std::optional<SealedAt> sealed;
  if (state.seal) sealed = SealedAt{state.accounted->token(), *state.seal};
  write_document_rest(out, state.pending, state.next_id, sealed);
  std::shared_ptr<const std::string> replaced = state.waiting.document();
  state.waiting.adopt(std::make_shared<std::string>(std::move(out)), start);
  spare(std::move(replaced));
  return state.waiting.text();
}

void remember(QueueState state) {
  if (!state.exact || !state.waiting.document() || !state.seal) return;
  written_states().keep(std::move(state));
}

bool reads_back(std::string_view line, const json::Value& record, const RecordConversion& conversion) {
  std::optional<QueueLine> reread = parse_queue_event(line, conversion);
  return reread && same_value(reread->record, record);
}

}  // namespace qm::queue
