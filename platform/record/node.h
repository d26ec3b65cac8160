// A place in a document being read onto a typed record: the value there, how
// it was reached (for the key path), and the errors located at it. Errors are
// located the way a streaming reader of the text would have stopped (JSON) or
// at the node's first character with its key path (YAML); over a plain value
// they carry no position.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/located.h"
#include "platform/json/value.h"
#include "platform/record/error.h"

namespace qm::record {

class Node {
 public:
  // The top of a plain value: errors carry no position.
  static Node root(const json::Value& value);
  // The top of a located document (JSON or YAML).
  static Node root(const json::LocatedDocument& doc);

  const json::Value& value() const { return *value_; }
  bool is_yaml() const;
  // YAML: the node is a null written as nothing at all (`key:` with no value).
  bool left_empty() const;
  // The text of a scalar: a string's own text; in YAML also the source text
  // of any other scalar (a YAML reader takes `version: 1` as the text "1"
  // where text is expected). Nothing when there is none.
  std::optional<std::string_view> string_text() const;

  // The node of a member of this object node, and of an element of this
  // array node. The child refers to this node: keep this node alive.
  Node member(const json::Member& m) const;
  Node element(std::size_t index) const;
  // The key path of this node ("" at the top).
  std::string path() const;

  // Refusals of this node's value.
  RecordError invalid_type(std::string_view expected) const;
  RecordError invalid_value(std::string_view expected) const;
  // Same, with a found word of the caller's (e.g. "map", "unit variant").
  RecordError invalid_type_found(std::string_view found, std::string_view expected) const;
  RecordError invalid_value_found(std::string_view found, std::string_view expected) const;
  RecordError invalid_length(std::size_t length, std::string_view expected) const;
  RecordError unknown_variant(std::string_view word, std::span<const std::string_view> words) const;
  // A refusal by a rule of the value's own (a name rule, a non-empty text,
  // ...), raised after the value was read: YAML places it at the mapping or
  // list holding the value; JSON where the reader stops after the value.
  RecordError custom(std::string message) const;

  // Refusals about the members of this object node.
  RecordError unknown_field(const json::Member& m, std::span<const std::string_view> fields) const;
  RecordError duplicate_field(const json::Member& m) const;
  RecordError missing_field(std::string_view name) const;
  // A key that its own rule refuses (a map keyed by queue names, ...).
  RecordError refused_key(const json::Member& m, std::string message) const;

  // An error with this node's path and the position of byte `offset` (or
  // none): for hand-written readers that need another place.
  RecordError error_at_offset(std::string message, std::size_t offset) const;
  RecordError error_here(std::string message) const;

 private:
  Node() = default;
  enum class Place : unsigned char { Start, End };
  const json::Span* span() const;
  RecordError located(std::string message, const Node& at, Place place) const;
  RecordError after_key(std::string message, const json::Member& m) const;
  RecordError finish(std::string message, std::string path, bool positioned, std::size_t offset) const;

  const json::LocatedDocument* doc_ = nullptr;  // nullptr: a plain value
  const json::Value* value_ = nullptr;
  const Node* parent_ = nullptr;
  const json::Member* member_ = nullptr;  // how the parent reached it, when an object member
  std::size_t index_ = 0;                 // otherwise its index in the parent array
};

}  // namespace qm::record
