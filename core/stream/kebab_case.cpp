// The kebab-case test of event kinds.
#include "core/stream/kebab_case.h"

namespace qm::stream {

bool is_kebab_case(std::string_view text) {
  bool piece_empty = true;
  for (char c : text) {
    if (c == '-') {
      if (piece_empty) return false;
      piece_empty = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      piece_empty = false;
    } else {
      return false;
    }
  }
  return !piece_empty;
}

}  // namespace qm::stream
