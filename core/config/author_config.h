// The `authors` entries of the configuration (`AuthorConfig`), and the
// `ConfiguredAuthor` rule an author name meets, kept as a JSON Schema that
// is generated from its definition and applied to each name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"
#include "platform/record/describe.h"

namespace qm::config {

// A refusal reason: kept exactly as written, never blank.
struct RefusalReason {
  std::string text;
  friend bool operator==(const RefusalReason&, const RefusalReason&) = default;
};

struct AuthorConfig {
  std::vector<std::string> capabilities;          // op words granted to the author
  std::map<std::string, RefusalReason> refusals;  // by op word
};

inline auto describe(record::Tag<AuthorConfig>) {
  using namespace record;
  return record_type<AuthorConfig>(
      "AuthorConfig", "The ops this configuration grants one author, and reasons for those it does not.",
      field("capabilities", &AuthorConfig::capabilities, "The ops granted; each one the layout grants the author."),
      defaulted("refusals", &AuthorConfig::refusals, "A refusal reason for an op the author is not granted."));
}

// An author name: 1 to 64 characters, a lowercase ASCII letter first, then
// lowercase ASCII letters, digits and `-`. Only its schema is used.
struct ConfiguredAuthor {};

// The generated schema document of ConfiguredAuthor (dialect 2020-12).
json::Value configured_author_schema();

}  // namespace qm::config

namespace qm::record {

template <>
struct Traits<config::RefusalReason> {
  static Result<config::RefusalReason> read(const Node& node);
  static json::Value write(const config::RefusalReason& r) { return json::Value(r.text); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

template <>
struct Traits<config::ConfiguredAuthor> {
  static std::string_view schema_name() { return "ConfiguredAuthor"; }
  static json::Value definition(SchemaGen&);
};

}  // namespace qm::record
