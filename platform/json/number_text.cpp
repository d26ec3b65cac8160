// The magnitude of a decimal number text.
#include "platform/json/number_text.h"

#include <algorithm>
#include <cstddef>

#include "platform/text/ascii.h"

namespace qm::json {

// Subtracts the index of the first nonzero digit from the count of digits before the point. In
// `0.005` that is 1 - 3 = -2.
long long decimal_magnitude(std::string_view t) {
  long long whole_digits = 0, index = 0, first = -1;
  bool after_point = false;
  std::size_t i = 0;
  for (; i < t.size() && (text::is_ascii_digit(t[i]) || t[i] == '.'); ++i) {
    if (t[i] == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) ++whole_digits;
    if (t[i] != '0' && first < 0) first = index;
    ++index;
  }
  if (first < 0) return 0;
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    // Capped at every step, so an exponent of any length cannot overflow. The characters left must
    // all be digits, which the parser has checked before calling.
    for (; i < t.size(); ++i) exponent = std::min<long long>(exponent * 10 + (t[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return whole_digits - first + exponent;
}

}  // namespace qm::json
