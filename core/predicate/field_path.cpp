/*
 * Turns dotted text such as reply.completion into object keys, follows those keys through a JSON
 * value, and joins them back into text. The record traits at the end use the same parse and join,
 * so a path in JSON is a string that is checked when read.
 */
#include "core/predicate/field_path.h"

#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace qm::predicate {

std::string FieldPathError::message() const {
  return text::quoted_form(text) + " is not a field path: " + reason +
         "; a field path is object keys joined by `.`, e.g. reply.completion";
}

std::expected<FieldPath, FieldPathError> FieldPath::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(FieldPathError{std::string(text), "it is empty"});
  FieldPath path;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view key = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Also catches a trailing dot: in `a.` start becomes 2, the text's length, where substr gives
    // an empty key.
    if (text::is_blank(key)) return std::unexpected(FieldPathError{std::string(text), "one of its keys is empty"});
    path.keys_.emplace_back(key);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return path;
}

// The result points into `record`, so it is good only while that value lives unchanged; a missing
// key gives nullptr.
const json::Value* FieldPath::resolve(const json::Value& record) const {
  const json::Value* current = &record;
  for (const std::string& key : keys_) {
    current = current->find(key);
    if (!current) return nullptr;
  }
  return current;
}

std::string join_field_path(const FieldPath& path) {
  std::string out;
  for (const std::string& key : path.keys()) {
    // Compares addresses, not text: in a.a the second key equals the first but still needs its
    // dot.
    if (&key != &path.keys().front()) out.push_back('.');
    out.append(key);
  }
  return out;
}

}  // namespace qm::predicate

namespace qm::record {

Result<predicate::FieldPath> Traits<predicate::FieldPath>::read(const Node& node) {
  std::optional<std::string_view> text = node.string_text();
  if (!text) return std::unexpected(node.invalid_type("a string"));
  auto path = predicate::FieldPath::parse(*text);
  if (!path) return std::unexpected(node.custom(path.error().message()));
  return std::move(*path);
}

json::Value Traits<predicate::FieldPath>::write(const predicate::FieldPath& path) {
  return json::Value(predicate::join_field_path(path));
}

json::Value Traits<predicate::FieldPath>::schema(SchemaGen&) { return json::Object{{"type", "string"}}; }

}  // namespace qm::record
