// `Grants`: a profile's op vocabulary, the ops each author may issue and the
// reasons given for ops an author may not issue; and how a configuration's
// `authors` narrow a profile's grants (refusals are keyed configuration errors).
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/author_config.h"
#include "core/config/error.h"

namespace qm::bus {

struct Grants {
  std::vector<std::string> ops;  // the profile's vocabulary, in the profile's order
  std::map<std::string, std::vector<std::string>, std::less<>> authors;  // author -> granted ops
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> refusals;  // author -> op -> reason

  // Adds the author (with no ops) when missing, then the op unless held.
  void grant(std::string_view author, std::string_view op);
  // Adds the author (with no ops) when missing, then records the reason,
  // replacing an earlier one for the same op.
  void refuse(std::string_view author, std::string_view op, std::string reason);

  bool is_op(std::string_view op) const;
  bool declares(std::string_view author) const;
  // Nothing when the author's list holds the op; otherwise why not: the
  // author's refusal reason for the op, else "nothing grants it to this author".
  std::optional<std::string> refusal(std::string_view author, std::string_view op) const;

  friend bool operator==(const Grants&, const Grants&) = default;
};

// Narrows an author the grants declare to `capabilities`: each must be an
// op and already granted to the author; the ops left out are refused with
// "the configuration does not grant it". `key` names the capabilities in a
// refusal ("authors.{}.capabilities").
std::expected<void, config::ConfigError::Grant> check_grants(Grants& grants, std::string_view key,
                                                             std::string_view author,
                                                             const std::vector<std::string>& capabilities);

// Applies the configuration's `authors` to the profile's grants, one author
// at a time in name order (capabilities, then refusals); an author the grants
// do not declare is added with exactly the ops it lists. The first refusal is
// a ConfigError::Grant; `grants` is then left partly changed.
std::expected<void, config::ConfigError> apply_authors(Grants& grants,
                                                       const std::map<std::string, config::AuthorConfig>& authors);

}  // namespace qm::bus
