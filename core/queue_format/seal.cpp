/*
 * Feeds bytes to the 128-bit hash and turns its value into text and back.
 */
#include "core/queue_format/seal.h"

#include "platform/text/ascii.h"

namespace qm::queue {

void SealHash::add_pretty(std::string_view pretty) {
  // With `Both` false the second state is never stepped, so passing this hash twice still adds
  // each byte once.
  add_pretty_value<false>(pretty.data(), pretty.data() + pretty.size(), *this, *this);
}

Seal fnv1a_128(std::string_view bytes) {
  SealHash hash;
  hash.add(bytes);
  return hash.value();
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
  // 32 digits of 4 bits fill the 128 bits exactly, so the shifts below lose nothing.
  if (text.size() != 32) return std::nullopt;
  Seal value = 0;
  for (char c : text) {
    if (!text::is_lower_hex_digit(c)) return std::nullopt;
    value = (value << 4) | static_cast<unsigned>(text::ascii_hex_value(c));
  }
  return value;
}

}  // namespace qm::queue
