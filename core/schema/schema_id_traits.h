// How typed records read, write and describe a schema id: a string parsed by
// `SchemaId::parse`, whose refusal is the reader's error at the value.
#pragma once

#include "core/schema/schema_id.h"
#include "platform/record/traits.h"

template <>
struct qm::record::Traits<qm::schema::SchemaId> {
  static Result<qm::schema::SchemaId> read(const Node& node);
  static json::Value write(const qm::schema::SchemaId& id) { return json::Value(id.to_string()); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};
