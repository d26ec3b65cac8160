// Choosing the vocabulary and the agent vocabulary's emit rules.
#include "cli/events/vocabulary.h"

#include <fmt/core.h>

#include <algorithm>

namespace qm::events {

// Turns the profile word into a vocabulary by exact comparison, and answers the agent vocabulary's
// emit questions through the agent module's own reader and label table. An absent profile is
// tested first, so it is never dereferenced.
std::expected<Vocabulary, std::string> select_vocabulary(const std::optional<std::string>& profile) {
  if (!profile || *profile == agent::Agent::kName) return Vocabulary::Agent;
  if (*profile == envelope::OpenVocabulary::kName) return Vocabulary::Open;
  return std::unexpected(fmt::format("`{}` is not a profile this build links; choose one of: {}, {}", *profile,
                                     agent::Agent::kName, envelope::OpenVocabulary::kName));
}

// The word is wrapped as a JSON string for read_source; its error is dropped, leaving the caller
// only nullopt.
std::optional<agent::Source> EmitVocabulary<agent::Agent>::source_word(std::string_view text) {
  auto source = agent::read_source(json::Value(text));
  if (!source) return std::nullopt;
  return *source;
}

bool EmitVocabulary<agent::Agent>::integer_label(std::string_view key) {
  return std::ranges::any_of(agent::kReservedLabels,
                             [&](const agent::ReservedLabel& label) { return label.integer && label.key == key; });
}

}  // namespace qm::events
