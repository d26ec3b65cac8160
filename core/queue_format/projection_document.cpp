// The projection document's keys after the waiting records, the seal's
// input after them, and reading a document's values.
#include "core/queue_format/projection_document.h"

#include "platform/json/writer.h"

namespace qm::queue {

// Continues text that already holds `kDocumentHead` and the pretty waiting array, so its first key
// opens with a comma. Spacing and line breaks must stay those of `json::write_pretty` for the
// whole object, as the parts are written by hand here.
void write_document_rest(std::string& out, const std::optional<json::Value>& pending, std::uint64_t next_id,
                         const std::optional<SealedAt>& sealed) {
  out += ",\n  \"pending\": ";
  if (pending) {
    // Level 1, as the value sits inside the document's object and its inner lines are indented
    // from there.
    json::write_pretty(out, *pending, 1);
  } else {
    out += "null";
  }
  out += ",\n  \"next_id\": ";
  out += std::to_string(next_id);
  if (sealed) {
    out += ",\n  \"accounted\": ";
    out += std::to_string(sealed->accounted);
    out += ",\n  \"seal\": \"";
    out += seal_hex(sealed->seal);
    out.push_back('"');
  }
  out += "\n}";
}

// Its "]" closes the waiting array the caller opened: with no records and nothing pending the
// whole input reads "[[],null,0]" and then the eight bytes.
void write_seal_rest(std::string& out, const std::optional<json::Value>& pending, std::uint64_t next_id,
                     std::uint64_t accounted) {
  out += "],";
  if (pending) {
    json::write_compact(out, *pending);
  } else {
    out += "null";
  }
  out.push_back(',');
  out += std::to_string(next_id);
  out.push_back(']');
  // Shifting takes the lowest byte first whatever the host's byte order: 0x0102 gives 02, 01 and
  // six zero bytes.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((accounted >> (8 * i)) & 0xff));
}

std::optional<DocumentValues> read_document(std::string_view bytes) {
  auto parsed = json::parse(bytes, {.max_depth = kDocumentDepth});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  json::Object& document = parsed->as_object();
  DocumentValues values;
  // The document read is ours: its values move out of it.
  if (json::Value* waiting = document.find("waiting")) {
    if (!waiting->is_array()) return std::nullopt;
    values.waiting = std::move(waiting->as_array());
  }
  if (json::Value* pending = document.find("pending"); pending != nullptr && !pending->is_null()) {
    values.pending = std::move(*pending);
  }
  if (const json::Value* next_id = document.find("next_id")) {
    // Refuses -1, 1.0 and also null, which `pending`, `accounted` and `seal` take as missing.
    if (!next_id->is_unsigned()) return std::nullopt;
    values.next_id = next_id->as_unsigned();
  }
  if (const json::Value* accounted = document.find("accounted"); accounted != nullptr && !accounted->is_null()) {
    if (!accounted->is_unsigned()) return std::nullopt;
    values.accounted = accounted->as_unsigned();
  }
  if (const json::Value* seal = document.find("seal"); seal != nullptr && !seal->is_null()) {
    if (!seal->is_string()) return std::nullopt;
    values.seal = parse_seal_hex(seal->as_string());
    // Text that is no seal refuses the whole document; otherwise it would read as one without a
    // seal.
    if (!values.seal) return std::nullopt;
  }
  return values;
}

}  // namespace qm::queue
