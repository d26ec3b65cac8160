// The `validators` entries of the configuration: `ValidatorConfig`, its
// kind, its `when` test and its pass-cache block, and
// `check_validator_config`, which turns an entry into the settings a command
// validator is made from.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/config/single_word.h"
#include "core/predicate/field_path.h"
#include "core/predicate/predicate.h"
#include "core/predicate/predicate_wire.h"
#include "core/transport/names.h"
#include "core/transport/schema.h"
#include "platform/record/describe.h"

namespace qm::config {

// Only command validators exist: a program run as a child process.
enum class ValidatorKind { Command };

template <>
struct SingleWord<ValidatorKind> {
  static constexpr std::string_view word = "command";
  static constexpr std::string_view expected = "enum ValidatorKind";
  static constexpr ValidatorKind value = ValidatorKind::Command;
};

// Which records a validator applies to.
struct When {
  // The value at the path is non-empty (written `carries: <path>`).
  struct Carries {
    predicate::FieldPath path;
  };
  // The record satisfies the predicate (written in the predicate's own form).
  struct Predicate {
    predicate::Predicate test;
  };
  std::variant<Carries, Predicate> test;
};

struct CacheConfig {
  std::string dir;                           // used as written
  std::vector<std::string> bar_fingerprint;  // argv; its output fingerprints the bar
};

struct ValidatorConfig {
  transport::QueueName on;
  std::optional<When> when;  // none: every record
  ValidatorKind kind = ValidatorKind::Command;
  std::vector<std::string> command;  // argv, the program first
  std::optional<CacheConfig> cache;
};

// What a command validator is made from.
struct ValidatorSettings {
  std::vector<std::string> command;
  std::optional<CacheConfig> cache;
};

// The entry at `index` of `validators`: its settings, or the first fault as
// "validators[{}].command: ..." or "validators[{}].cache.bar_fingerprint: ...".
std::expected<ValidatorSettings, std::string> check_validator_config(const ValidatorConfig& config,
                                                                     std::size_t index);

}  // namespace qm::config

namespace qm::record {

template <>
struct Traits<config::ValidatorKind> : config::SingleWordTraits<config::ValidatorKind> {};

// A `when`: `carries` alone with a field path, or any other value read as a predicate.
template <>
struct Traits<config::When> {
  static Result<config::When> read(const Node& node);
};

}  // namespace qm::record

namespace qm::config {

inline auto describe(record::Tag<CacheConfig>) {
  using namespace record;
  return record_type<CacheConfig>(
      "CacheConfig", "A validator's pass cache.",
      field("dir", &CacheConfig::dir, "The directory of the pass files, created when the first pass is stored."),
      field("bar_fingerprint", &CacheConfig::bar_fingerprint,
            "The argv whose standard output fingerprints the bar: the program first."));
}

inline auto describe(record::Tag<ValidatorConfig>) {
  using namespace record;
  return record_type<ValidatorConfig>(
      "ValidatorConfig", "A command validator attached to a queue.",
      field("on", &ValidatorConfig::on, "The queue whose records this validator judges."),
      field("when", &ValidatorConfig::when, "Which records the validator applies to; none: every record."),
      field("kind", &ValidatorConfig::kind, "The kind of validator: `command`."),
      field("command", &ValidatorConfig::command, "The argument vector: the program first, then its arguments."),
      field("cache", &ValidatorConfig::cache, "The pass cache; none: no cache."));
}

}  // namespace qm::config
