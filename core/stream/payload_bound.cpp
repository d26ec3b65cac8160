// Cutting a payload's long top-level texts.
#include "core/stream/payload_bound.h"

#include <string>

namespace qm::stream {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Shortens `text` to at most MAX_PAYLOAD_TEXT_BYTES bytes without splitting a
// character.
void cut_at_char_boundary(std::string& text) {
  std::size_t end = MAX_PAYLOAD_TEXT_BYTES;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  text.resize(end);
}

}  // namespace

json::Object bound_payload_texts(json::Object payload) {
  bool cut = false;
  for (json::Member& member : payload) {
    if (!member.value.is_string()) continue;
    if (member.value.as_string().size() <= MAX_PAYLOAD_TEXT_BYTES) continue;
    std::string text = member.value.as_string();
    cut_at_char_boundary(text);
    member.value = json::Value(std::move(text));
    cut = true;
  }
  if (cut) payload.set("truncated", true);
  return payload;
}

}  // namespace qm::stream
