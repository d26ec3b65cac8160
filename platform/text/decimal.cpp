/*
 * Parses digits left to right into 64 bits, refusing a number before it can overflow.
 */
#include "platform/text/decimal.h"

#include "platform/text/ascii.h"

namespace qm::text {

std::optional<std::uint64_t> parse_plus_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Also refuses a lone `+`.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: after 1844674407370955161 a digit 5 still fits, giving UINT64_MAX,
    // but a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace qm::text
