// The agent envelope's top-level dimensions, carried between `kind` and
// `labels` on the wire: only `phase`, omitted when absent.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "agent/event/phase.h"
#include "platform/json/value.h"

namespace qm::agent {

struct Dimensions {
  std::optional<Phase> phase;

  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// Reads the keys an envelope line holds beyond its own: `phase` (null for no
// phase) and nothing else.
std::expected<Dimensions, std::string> read_dimensions(std::span<json::Member* const> rest);

// Appends `,"phase":"<word>"` when a phase is stamped.
void write_dimensions(std::string& out, const Dimensions& dimensions);

json::Object dimension_view(const Dimensions& dimensions);

}  // namespace qm::agent
