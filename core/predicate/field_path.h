// A path into nested JSON objects: object keys joined by `.`, for example
// `reply.completion`. Keys are kept exactly as written; none is empty or
// white space only. A path walks object members only, never array items.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"
#include "platform/record/traits.h"

namespace qm::predicate {

// A text refused as a field path, with the reason ("it is empty", "one of
// its keys is empty").
struct FieldPathError {
  std::string text;
  std::string reason;

  // "{quoted text} is not a field path: {reason}; a field path is object keys
  // joined by `.`, e.g. reply.completion"
  std::string message() const;
};

class FieldPath {
 public:
  static std::expected<FieldPath, FieldPathError> parse(std::string_view text);

  const std::vector<std::string>& keys() const { return keys_; }

  // The value the path leads to in `record`, or nullptr when some step is
  // not an object or lacks the key.
  const json::Value* resolve(const json::Value& record) const;

  friend bool operator==(const FieldPath&, const FieldPath&) = default;

 private:
  std::vector<std::string> keys_;
};

// The keys joined by `.`.
std::string join_field_path(const FieldPath& path);

}  // namespace qm::predicate

namespace qm::record {

// A field path read from text (in YAML any plain scalar is text); a refused
// path fails with the path rule's message, placed as a value's own rule is.
template <>
struct Traits<predicate::FieldPath> {
  static Result<predicate::FieldPath> read(const Node& node);
  static json::Value write(const predicate::FieldPath& path);
  static json::Value schema(SchemaGen&);
};

}  // namespace qm::record
