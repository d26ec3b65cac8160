// A queue state's projection document: sealing the state, writing its
// document over the text of the last one, and reading a state back from a
// document's bytes. The document's form is core/queue_format's
// (projection_document.h); keeping records as their text and the states
// this process wrote is core/projection_text's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/queue/state.h"
#include "core/queue_format/log_line.h"
#include "core/queue_format/seal.h"
#include "platform/json/value.h"

namespace qm::queue {

// The seal of the state's other fields (none without `accounted`), taken
// through the waiting records' text: the records before the first one that
// changed since the list was last sealed are not written out again.
std::optional<Seal> reseal(QueueState& state);

// Seals the state (`seal` becomes `reseal`) and writes its document, copying
// the text the waiting records have; the document written becomes theirs.
std::string_view seal_and_render(QueueState& state);

// Keeps a state whose document (`seal_and_render`) was just written, so that
// a later load in this process that reads the same bytes takes the state
// instead of reading and sealing them again. Kept only when `exact`.
void remember(QueueState state);

// Whether a record appended as `line` reads back from it as exactly
// `record`, so that folding it keeps the state `exact`.
bool reads_back(std::string_view line, const json::Value& record, const RecordConversion& conversion);

// A state read from a projection document's bytes; `sealed` when its seal is
// known to hold already (it is the state this process wrote as those bytes).
// `exact` is set as a load through `conversion` sets it.
struct DocumentState {
  QueueState state;
  bool sealed = false;
};

// The state `bytes` hold: the one this process last wrote as them, else,
// under the identity conversion, the document's own text when the program
// wrote it, else the values read through `conversion`. None when they do not
// read as a document.
std::optional<DocumentState> read_document_state(std::string bytes, const RecordConversion& conversion);

}  // namespace qm::queue
