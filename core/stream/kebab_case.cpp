// The kebab-case test of event kinds.
#include "core/stream/kebab_case.h"

#include "platform/text/ascii.h"

namespace qm::stream {

bool is_kebab_case(std::string_view text) {
  // True until the current piece has a character; starting true refuses a leading hyphen.
  bool piece_empty = true;
  for (char c : text) {
    if (c == '-') {
      if (piece_empty) return false;
      piece_empty = true;
    } else if (text::is_ascii_lower(c) || text::is_ascii_digit(c)) {
      piece_empty = false;
    } else {
      return false;
    }
  }
  // Still true for "" and "a-", whose last piece is empty.
  return !piece_empty;
}

}  // namespace qm::stream
