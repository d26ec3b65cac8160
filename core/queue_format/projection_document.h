// The projection document a queue with state keeps its state in, and the
// input of the seal over that state, as this program writes them (see
// docs/formats.md).
//
// The document is the state's pretty JSON (`json::write_pretty`): an object
// with the keys waiting, pending, next_id and, when the state is sealed,
// accounted and seal, in that order, and no line end after its closing
// brace. The seal hashes (FNV-1a, see seal.h) the compact array
// [waiting, pending, next_id] followed by `accounted` as 8 bytes, least
// significant first. The writer of the waiting records' text, which copies
// what did not change, is core/projection_text's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/queue_format/seal.h"
#include "platform/json/reader.h"
#include "platform/json/value.h"

namespace qm::queue {

// A record is as deep as a log line may be; the document nests it two levels
// further (the document's object, the `waiting` array), and reads it back.
inline constexpr int kDocumentDepth = json::kMaxDepth + 2;

// What a document holds before the array of its waiting records.
inline constexpr std::string_view kDocumentHead = "{\n  \"waiting\": ";

// The last two keys of a sealed state's document.
struct SealedAt {
  std::uint64_t accounted = 0;
  Seal seal = 0;
};

// Appends what a document holds after the array of its waiting records:
// `pending` (null when none), `next_id`, then `accounted` and `seal` when
// `sealed`, and the closing brace.
void write_document_rest(std::string& out, const std::optional<json::Value>& pending, std::uint64_t next_id,
                         const std::optional<SealedAt>& sealed);

// Appends the seal's input after "[[" and the compact waiting records joined
// by commas: "]," then the pending record's compact text (null when none),
// ",", `next_id`, "]" and `accounted` as 8 bytes, least significant first.
void write_seal_rest(std::string& out, const std::optional<json::Value>& pending, std::uint64_t next_id,
                     std::uint64_t accounted);

// A document's values in whatever spelling the JSON reader takes.
struct DocumentValues {
  json::Array waiting;
  std::optional<json::Value> pending;  // none: null or missing
  std::uint64_t next_id = 0;
  std::optional<std::uint64_t> accounted;
  std::optional<Seal> seal;
};

// The values of a document read at a depth of `kDocumentDepth`; none when it
// is not an object, or when a key it has is of the wrong kind: `waiting`
// not an array, `next_id` not a non-negative integer, `accounted` neither
// that nor null, `seal` neither null nor the seal's text. A missing key
// leaves its value empty (0 for `next_id`); other keys are passed over.
std::optional<DocumentValues> read_document(std::string_view bytes);

}  // namespace qm::queue
