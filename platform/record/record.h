// Typed records over JSON and YAML documents: read a record strictly (from a
// plain value, a located JSON or YAML document, or JSON text), write it as a
// JSON value, and generate its JSON Schema. Types are described in
// describe.h; hand-written field kinds specialise Traits (traits.h).
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "platform/json/located.h"
#include "platform/json/value.h"
#include "platform/record/describe.h"
#include "platform/record/error.h"
#include "platform/record/node.h"
#include "platform/record/schema.h"
#include "platform/record/traits.h"

namespace qm::record {

// Reads T from a value already parsed: errors carry no position.
template <class T>
std::expected<T, RecordError> read_record(const json::Value& value) {
  return Traits<T>::read(Node::root(value));
}

// Reads T from a located document; errors are located by its syntax's rules.
template <class T>
std::expected<T, RecordError> read_record(const json::LocatedDocument& doc) {
  return Traits<T>::read(Node::root(doc));
}

// Reads one JSON text (white space around it allowed) as T. A syntax error
// gives the JSON reader's message with its position; characters after the
// value are refused only after it was read as T, as a streaming reader does.
struct JsonText {
  json::LocatedDocument doc;               // the value, without what follows it
  std::optional<RecordError> trailing;     // "trailing characters", when anything but white space follows
};
std::expected<JsonText, RecordError> locate_json_text(std::string_view text);

template <class T>
std::expected<T, RecordError> read_json_text(std::string_view text) {
  std::expected<JsonText, RecordError> located = locate_json_text(text);
  if (!located) return std::unexpected(std::move(located.error()));
  std::expected<T, RecordError> out = read_record<T>(located->doc);
  if (out && located->trailing) return std::unexpected(std::move(*located->trailing));
  return out;
}

// T as a JSON value: fields in declaration order, empty optional fields left out.
template <class T>
json::Value to_value(const T& value) {
  return Traits<T>::write(value);
}

}  // namespace qm::record
