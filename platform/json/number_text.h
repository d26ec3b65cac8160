// Decimal number texts: how large one is, to tell an overflow from an
// underflow when its reading falls outside a double's range.
#pragma once

#include <string_view>

namespace qm::json {

// The power of ten, plus one, of the first significant digit of an unsigned
// decimal text (digits, an optional point and fraction, an optional exponent),
// its exponent counted: 1 for "5", -2 for "0.005", 401 for "1e400", 0 for
// zero. Above zero the value is at least 1, so an out-of-range reading is an
// overflow; otherwise an underflow.
long long decimal_magnitude(std::string_view unsigned_text);

}  // namespace qm::json
