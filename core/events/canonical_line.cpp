// Envelope lines in the writer's own form: the members every vocabulary
// shares, taken in the writer's order; their values are recognised by the
// JSON writer's exact-form scanner.
#include "core/events/canonical_line.h"

#include <limits>

namespace qm::events::detail {

bool canonical_head(json::ExactCompactScanner& in, LineKey& key) {
  std::uint64_t v = 0;
  return in.take("{\"v\":") && in.whole_number(v) && v <= std::numeric_limits<std::uint32_t>::max() &&
         in.take(",\"ts\":") && in.plain_string(key.ts) && in.take(",\"stream\":") && in.plain_string(key.stream) &&
         in.take(",\"seq\":") && in.whole_number(key.seq) && in.take(",\"source\":");
}

// Each artifact reference is {id, kind, bytes}.
bool canonical_tail(json::ExactCompactScanner& in) {
  if (!in.take(",\"payload\":") || !in.object(2) || !in.take(",\"artifacts\":[")) return false;
  if (!in.take("]")) {
    for (;;) {
      std::uint64_t bytes = 0;
      if (!in.take("{\"id\":") || !in.string() || !in.take(",\"kind\":") || !in.string() || !in.take(",\"bytes\":") ||
          !in.whole_number(bytes) || !in.take("}")) {
        return false;
      }
      if (in.take("]")) break;
      if (!in.take(",")) return false;
    }
  }
  return in.take("}") && in.done();
}

}  // namespace qm::events::detail
