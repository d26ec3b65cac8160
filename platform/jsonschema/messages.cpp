#include "platform/jsonschema/messages.h"

#include "platform/json/writer.h"

namespace qm::jsonschema {

std::string describe(const json::Value& v) {
  std::string text = json::to_compact(v);
  if (text.size() <= kMaxShownBytes) return text;
  std::size_t cut = kMaxShownBytes;
  // Cut before a UTF-8 continuation byte, never inside a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append("...");
  return text;
}

}  // namespace qm::jsonschema
