// A schema link as an item of the configuration's `schemas` list: a text
// that SchemaLink::parse reads; its refusal is the reader's error at the list.
#pragma once

#include "core/link/schema_link.h"
#include "platform/record/traits.h"

namespace qm::record {

template <>
struct Traits<link::SchemaLink> {
  static Result<link::SchemaLink> read(const Node& node);
  static json::Value write(const link::SchemaLink& l) { return json::Value(l.text()); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

}  // namespace qm::record
