// Envelope lines in the writer's own form, recognised by the JSON writer's
// exact-form scanner: the envelope's members are taken here in the writer's
// order, their values there.
#include "cli/events/canonical_line.h"

#include <limits>

#include "platform/json/exact_form.h"

namespace qm::events {
namespace {

using Scanner = json::ExactCompactScanner;

// `v` to `seq`, as the writer puts them first.
bool head(Scanner& in, LineKey& key) {
  std::uint64_t v = 0;
  return in.take("{\"v\":") && in.whole_number(v) && v <= std::numeric_limits<std::uint32_t>::max() &&
         in.take(",\"ts\":") && in.plain_string(key.ts) && in.take(",\"stream\":") && in.plain_string(key.stream) &&
         in.take(",\"seq\":") && in.whole_number(key.seq) && in.take(",\"source\":");
}

// `payload` and `artifacts` (each reference {id, kind, bytes}), then the end.
bool tail(Scanner& in) {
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

// A string holding one of the `count` words of an agent word type.
template <class Word>
bool one_of_words(Scanner& in, std::string_view (*word_of)(Word), int count) {
  std::string_view text;
  if (!in.plain_string(text)) return false;
  for (int i = 0; i < count; ++i)
    if (word_of(static_cast<Word>(i)) == text) return true;
  return false;
}

// Agent labels: the stamped reserved labels in their order (`round` an
// integer, the others strings; never null, which the writer leaves out),
// then the extras, all with different keys.
bool agent_labels(Scanner& in) {
  if (!in.take("{")) return false;
  if (in.take("}")) return true;
  const std::size_t base = in.key_count();
  std::size_t next_reserved = 0;
  bool in_extras = false;
  bool ok = true;
  for (;;) {
    std::string_view key;
    if (!in.new_key(base, key)) {
      ok = false;
      break;
    }
    std::size_t index = 0;
    while (index < agent::kReservedLabels.size() && agent::kReservedLabels[index].key != key) ++index;
    if (index < agent::kReservedLabels.size()) {
      std::uint64_t round = 0;
      ok = !in_extras && index >= next_reserved &&
           (agent::kReservedLabels[index].integer ? in.whole_number(round) : in.string());
      next_reserved = index + 1;
    } else {
      in_extras = true;
      ok = in.value(3);
    }
    if (!ok || in.take("}")) break;
    if (!in.take(",")) {
      ok = false;
      break;
    }
  }
  in.drop_keys(base);
  return ok;
}

}  // namespace

template <>
std::optional<LineKey> canonical_line_key<agent::Agent>(std::string_view line) {
  Scanner in(line);
  LineKey key;
  if (!head(in, key) || !one_of_words(in, &agent::source_word, 3) || !in.take(",\"kind\":") || !in.string()) {
    return std::nullopt;
  }
  if (in.take(",\"phase\":") && !one_of_words(in, &agent::phase_word, 4)) return std::nullopt;
  if (!in.take(",\"labels\":") || !agent_labels(in) || !tail(in)) return std::nullopt;
  return key;
}

template <>
std::optional<LineKey> canonical_line_key<envelope::OpenVocabulary>(std::string_view line) {
  Scanner in(line);
  LineKey key;
  if (!head(in, key) || !in.string() || !in.take(",\"kind\":") || !in.string() || !in.take(",\"labels\":") ||
      !in.object(2) || !tail(in)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace qm::events
