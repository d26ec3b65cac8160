// The event vocabularies the `events` verbs read and write through, chosen by
// `--profile`, and what `events emit` needs to know of each: its default
// source word, how a source word is read, and which labels hold integers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agent/event/agent.h"
#include "agent/event/agent_matching.h"
#include "core/envelope/open_vocabulary.h"
#include "core/filter/open_matching.h"

namespace qm::events {

enum class Vocabulary { Agent, Open };

// Absent or exactly "agent": the agent vocabulary; exactly "open": the open
// one. Anything else: "`{}` is not a profile this build links; choose one of: agent, open".
std::expected<Vocabulary, std::string> select_vocabulary(const std::optional<std::string>& profile);

template <class V>
struct EmitVocabulary;

template <>
struct EmitVocabulary<agent::Agent> {
  static constexpr std::string_view kDefaultSource = "sluice";
  // A `Source` word, exact and case-sensitive.
  static std::optional<agent::Source> source_word(std::string_view text);
  // `round` is the only integer label.
  static bool integer_label(std::string_view key);
};

template <>
struct EmitVocabulary<envelope::OpenVocabulary> {
  static constexpr std::string_view kDefaultSource = "quillmere";
  static std::optional<std::string> source_word(std::string_view text) { return std::string(text); }
  static bool integer_label(std::string_view) { return false; }
};

}  // namespace qm::events
