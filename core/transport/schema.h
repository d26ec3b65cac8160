// How the transport's names and tokens are read from and written to JSON
// documents and described in JSON Schemas: each is a named definition under
// `$defs` whose description is the type's documentation. Names are read as
// strings and then held to their rule; a refusal is a reading error with the
// `NameError` message.
#pragma once

#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/record/traits.h"

namespace qm::record {

template <>
struct Traits<transport::Position> {
  static Result<transport::Position> read(const Node& node);
  static json::Value write(const transport::Position& p) { return p.to_json(); }
  static std::string_view schema_name() { return "Position"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<transport::Fingerprint> {
  static Result<transport::Fingerprint> read(const Node& node);
  static json::Value write(const transport::Fingerprint& f) { return f.to_json(); }
  static std::string_view schema_name() { return "Fingerprint"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<transport::QueueName> {
  static Result<transport::QueueName> read(const Node& node);
  static json::Value write(const transport::QueueName& n) { return json::Value(n.text()); }
  static std::string_view schema_name() { return "QueueName"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<transport::ConsumerName> {
  static Result<transport::ConsumerName> read(const Node& node);
  static json::Value write(const transport::ConsumerName& n) { return json::Value(n.text()); }
  static std::string_view schema_name() { return "ConsumerName"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<transport::DocumentName> {
  static Result<transport::DocumentName> read(const Node& node);
  static json::Value write(const transport::DocumentName& n) { return json::Value(n.text()); }
  static std::string_view schema_name() { return "DocumentName"; }
  static json::Value definition(SchemaGen& gen);
};

template <>
struct Traits<transport::TransportKind> {
  static Result<transport::TransportKind> read(const Node& node);
  static json::Value write(const transport::TransportKind& n) { return json::Value(n.text()); }
  static std::string_view schema_name() { return "TransportKind"; }
  static json::Value definition(SchemaGen& gen);
};

// Maps keyed by queue name (the configuration's `queues`).
template <>
struct KeyTraits<transport::QueueName> {
  static std::expected<transport::QueueName, std::string> read(std::string_view key);
  static std::string write(const transport::QueueName& key) { return key.text(); }
};

}  // namespace qm::record
