// Where reader errors stand. JSON: where a streaming reader of the text would
// have stopped (after a refused scalar, before a refused `[` or `{`, after the
// closing bracket for what is found missing at the end, after the key for a
// refused key). YAML: the key path and the first character of the node (for a
// refused key or a value's own rule, of the mapping or list holding it).
#include "platform/record/node.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "platform/yaml/location.h"
#include "platform/yaml/reader.h"

namespace qm::record {

namespace {

std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && json::is_space(text[i])) ++i;
  return i;
}

}  // namespace

Node Node::root(const json::Value& value) {
  Node n;
  n.value_ = &value;
  return n;
}

Node Node::root(const json::LocatedDocument& doc) {
  Node n;
  n.doc_ = &doc;
  n.value_ = &doc.root;
  return n;
}

bool Node::is_yaml() const { return doc_ && doc_->syntax == json::LocatedDocument::Syntax::Yaml; }

const json::Span* Node::span() const { return doc_ ? doc_->span_of(value_) : nullptr; }

bool Node::left_empty() const {
  if (!is_yaml() || !value_->is_null()) return false;
  const json::Span* s = span();
  return s && s->left_empty;
}

std::optional<std::string_view> Node::string_text() const {
  if (const json::String* s = value_->if_string()) return s->view();
  if (!is_yaml() || value_->is_null() || value_->is_array() || value_->is_object()) return std::nullopt;
  return yaml::plain_scalar_source(*doc_, value_);
}

Node Node::member(const json::Member& m) const {
  Node n;
  n.doc_ = doc_;
  n.value_ = &m.value;
  n.parent_ = this;
  n.member_ = &m;
  return n;
}

Node Node::element(std::size_t index) const {
  Node n;
  n.doc_ = doc_;
  n.value_ = &value_->as_array()[index];
  n.parent_ = this;
  n.index_ = index;
  return n;
}

std::string Node::path() const {
  std::vector<const Node*> chain;
  for (const Node* n = this; n->parent_; n = n->parent_) chain.push_back(n);
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Node* n = *it;
    if (n->member_) {
      if (!out.empty()) out.push_back('.');
      out += n->member_->key;
    } else {
      out += fmt::format("[{}]", n->index_);
    }
  }
  return out;
}

RecordError Node::finish(std::string message, std::string path, bool positioned, std::size_t offset) const {
  RecordError e;
  e.reason = std::move(message);
  e.path = std::move(path);
  if (!doc_) {
    e.display = e.reason;
    return e;
  }
  if (!is_yaml()) {
    e.display = e.reason;
    if (positioned) {
      auto [line, column] = doc_->line_column(offset);
      e.line = line;
      e.column = column;
      e.display += fmt::format(" at line {} column {}", line, column);
    }
    return e;
  }
  e.display = e.path.empty() ? e.reason : fmt::format("{}: {}", e.path, e.reason);
  if (positioned) {
    yaml::Location at = yaml::location_at(doc_->text, offset);
    e.line = at.line;
    e.column = at.column;
    // A node at the very first character is shown without its location.
    e.display += yaml::location_suffix(doc_->text, offset);
  }
  return e;
}

RecordError Node::located(std::string message, const Node& at, Place place) const {
  const json::Span* s = at.span();
  if (!s) return finish(std::move(message), at.path(), false, 0);
  return finish(std::move(message), at.path(), true, place == Place::Start ? s->begin : s->end);
}

RecordError Node::error_at_offset(std::string message, std::size_t offset) const {
  return finish(std::move(message), path(), doc_ != nullptr, offset);
}

RecordError Node::error_here(std::string message) const {
  // A streaming JSON reader has read a scalar before refusing it, and stops
  // before a container it refuses; YAML names a node by its first character.
  bool scalar = !value_->is_array() && !value_->is_object();
  return located(std::move(message), *this, !is_yaml() && scalar ? Place::End : Place::Start);
}

RecordError Node::invalid_type_found(std::string_view found, std::string_view expected) const {
  return error_here(invalid_type_message(found, expected));
}

RecordError Node::invalid_value_found(std::string_view found, std::string_view expected) const {
  return error_here(invalid_value_message(found, expected));
}

RecordError Node::invalid_type(std::string_view expected) const {
  return invalid_type_found(found_word(*value_), expected);
}

RecordError Node::invalid_value(std::string_view expected) const {
  return invalid_value_found(found_word(*value_), expected);
}

RecordError Node::invalid_length(std::size_t length, std::string_view expected) const {
  // The JSON reader has read the whole list, its closing bracket included.
  return located(invalid_length_message(length, expected), *this, is_yaml() ? Place::Start : Place::End);
}

RecordError Node::unknown_variant(std::string_view word, std::span<const std::string_view> words) const {
  return error_here(unknown_variant_message(word, words));
}

RecordError Node::custom(std::string message) const {
  if (is_yaml()) return located(std::move(message), parent_ ? *parent_ : *this, Place::Start);
  const json::Span* s = span();
  if (!doc_ || !parent_ || !s) return finish(std::move(message), path(), false, 0);
  // The reader stops where the holding container's end is looked for: past
  // white space, and past the closing bracket when it comes next.
  std::string_view text = doc_->text;
  std::size_t at = skip_space(text, s->end);
  char close = parent_->value_->is_object() ? '}' : ']';
  if (at < text.size() && text[at] == close) ++at;
  return finish(std::move(message), path(), true, at);
}

RecordError Node::after_key(std::string message, const json::Member& m) const {
  const json::Span* key = doc_ ? doc_->key_span_of(&m.value) : nullptr;
  if (!key) return finish(std::move(message), path(), false, 0);
  return finish(std::move(message), path(), true, skip_space(doc_->text, key->end));
}

RecordError Node::unknown_field(const json::Member& m, std::span<const std::string_view> fields) const {
  std::string message = unknown_field_message(m.key, fields);
  if (!is_yaml()) return after_key(std::move(message), m);
  const json::Span* key = doc_->key_span_of(&m.value);
  return key ? finish(std::move(message), path(), true, key->begin) : finish(std::move(message), path(), false, 0);
}

RecordError Node::duplicate_field(const json::Member& m) const {
  std::string message = duplicate_field_message(m.key);
  if (!is_yaml()) return after_key(std::move(message), m);
  return located(std::move(message), *this, Place::Start);
}

RecordError Node::missing_field(std::string_view name) const {
  return located(missing_field_message(name), *this, is_yaml() ? Place::Start : Place::End);
}

RecordError Node::refused_key(const json::Member& m, std::string message) const {
  if (!is_yaml()) return after_key(std::move(message), m);
  return located(std::move(message), *this, Place::Start);
}

}  // namespace qm::record
