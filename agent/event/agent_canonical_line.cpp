// The agent vocabulary's parts of a line in the writer's form.
#include "agent/event/agent_canonical_line.h"

namespace qm::events {
namespace {

// A string holding one of the `count` words of an agent word type.
template <class Word>
bool one_of_words(json::ExactCompactScanner& in, std::string_view (*word_of)(Word), int count) {
  std::string_view text;
  if (!in.plain_string(text)) return false;
  // Casts 0 to count - 1 to the enum, so its values must run from 0 without gaps and `count` must
  // match them; a word beyond the count is not recognised.
  for (int i = 0; i < count; ++i)
    if (word_of(static_cast<Word>(i)) == text) return true;
  return false;
}

}  // namespace

bool CanonicalLineVocabulary<agent::Agent>::labels(json::ExactCompactScanner& in) {
  if (!in.take("{")) return false;
  if (in.take("}")) return true;
  // Marks where this object's keys start. Each way out of the loop is a break, so drop_keys runs
  // on failure too.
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
      // Reserved labels may be skipped but not go back: after index 2 the next allowed is 3, so
      // index 0 or a second 2 fails, as does one after an extra.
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

bool CanonicalLineVocabulary<agent::Agent>::source(json::ExactCompactScanner& in) {
  return one_of_words(in, &agent::source_word, 3);
}

bool CanonicalLineVocabulary<agent::Agent>::dimensions(json::ExactCompactScanner& in) {
  // Without a phase nothing is taken and the answer is true; once the prefix is taken, a phase
  // word must follow.
  return !in.take(",\"phase\":") || one_of_words(in, &agent::phase_word, 4);
}

}  // namespace qm::events
