// The agent envelope's top-level dimensions, carried between `kind` and
// `labels` on the wire: only `phase`, omitted when absent.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "agent/event/phase.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/schema.h"

namespace qm::agent {

struct Dimensions {
  std::optional<Phase> phase;

  // The record schema: `type`, `additionalProperties` false, the optional
  // `phase`, the description. The envelope's schema merges it.
  static json::Value json_schema(record::SchemaGen& gen);

  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

inline auto describe(record::Tag<Dimensions>) {
  using namespace record;
  return record_type<Dimensions>(
      "Dimensions",
      "The agent envelope's reserved top-level dimensions: `phase`, optional and\n"
      "omitted from the wire when absent, exactly as `quillsluice` relays it and\n"
      "`quillvane` stamps it.\n\n"
      "Carried between `kind` and `labels` on the wire. Refuses any other\n"
      "top-level key, which is what makes an agent envelope reject an unknown\n"
      "field by name.",
      field("phase", &Dimensions::phase,
            "Which part of a change's life the event belongs to, as its producer\nclassified it."));
}

// Reads the keys an envelope line holds beyond its own: `phase` (null for no
// phase) and nothing else.
std::expected<Dimensions, std::string> read_dimensions(std::span<json::Member* const> rest);

// Appends `,"phase":"<word>"` when a phase is stamped.
void write_dimensions(std::string& out, const Dimensions& dimensions);

json::Object dimension_view(const Dimensions& dimensions);

}  // namespace qm::agent
