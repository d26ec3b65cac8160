// Which part of a change's life an event belongs to, stamped by its producer
// and never derived by a reader from the kind.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/schema.h"

namespace qm::agent {

enum class Phase : std::uint8_t { Development, Integrate, Review, Release };

inline auto describe(record::Tag<Phase>) {
  using namespace record;
  return enum_type<Phase>(
      "Phase",
      "Which part of a change's life an event belongs to.\n\n"
      "Four phases over one change: the work is made, it is brought together with\n"
      "the base it is going onto, it is proposed and ruled on, and what carries it\n"
      "is released. Stamped by the producer, never derived by a reader: one kind's\n"
      "phase is not always a fact about the kind.",
      word(Phase::Development, "development", "The work is being made."),
      word(Phase::Integrate, "integrate", "The work is being brought together with the base."),
      word(Phase::Review, "review", "The change request is open and being ruled on."),
      word(Phase::Release, "release", "What carries the landed change is being released."));
}

std::string_view phase_word(Phase phase);

// A phase in its word form (see read_source). No key in front of a refusal.
std::expected<Phase, std::string> read_phase(const json::Value& value);

// The `Phase` definition: `oneOf` of the four words, then its description.
json::Value phase_json_schema(record::SchemaGen& gen);

}  // namespace qm::agent
