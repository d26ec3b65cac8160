// How records hold a correlation and an asker: read by the same checks as
// every other place they enter (check_correlation, check_asker), written as
// their text, and described by their JSON Schemas under the definition names
// `Correlation` and `Asker`.
#pragma once

#include <string_view>

#include "core/ask/correlation.h"
#include "platform/record/traits.h"

namespace qm::record {

template <>
struct Traits<ask::Correlation> {
  static Result<ask::Correlation> read(const Node& node);
  static json::Value write(const ask::Correlation& c) { return json::Value(c.text()); }
  static std::string_view schema_name() { return "Correlation"; }
  static json::Value definition(SchemaGen&) { return ask::correlation_schema(); }
};

// An asker read from a record is named "the recorded asker" in a refusal.
template <>
struct Traits<ask::Asker> {
  static Result<ask::Asker> read(const Node& node);
  static json::Value write(const ask::Asker& a) { return json::Value(a.text()); }
  static std::string_view schema_name() { return "Asker"; }
  static json::Value definition(SchemaGen&) { return ask::asker_schema(); }
};

}  // namespace qm::record
