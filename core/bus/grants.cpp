// Grants and the narrowing of a profile's grants by the configured authors.
#include "core/bus/grants.h"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/format.h>

namespace qm::bus {

namespace {

bool holds(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Looking up an unknown author adds it with no ops, and from then on `declares` is true for it.
std::vector<std::string>& author_ops(Grants& grants, std::string_view author) {
  auto it = grants.authors.find(author);
  if (it == grants.authors.end()) it = grants.authors.emplace(std::string(author), std::vector<std::string>{}).first;
  return it->second;
}

config::ConfigError::Grant not_an_op(std::string_view key, std::string_view op, const Grants& grants) {
  return {std::string(key), fmt::format("`{}` is not an op; the ops are: {}", op, fmt::join(grants.ops, ", "))};
}

}  // namespace

// Granting twice leaves one entry. The op is not checked against `ops` here; callers do that with
// `is_op`.
void Grants::grant(std::string_view author, std::string_view op) {
  auto& ops_of_author = author_ops(*this, author);
  if (!holds(ops_of_author, op)) ops_of_author.emplace_back(op);
}

// Also declares the author, with no ops if it is new. A later reason for the same op replaces the
// earlier one, which `apply_authors` relies on.
void Grants::refuse(std::string_view author, std::string_view op, std::string reason) {
  author_ops(*this, author);
  auto it = refusals.find(author);
  if (it == refusals.end()) it = refusals.emplace(std::string(author), decltype(refusals)::mapped_type{}).first;
  auto& by_op = it->second;
  if (auto found = by_op.find(op); found != by_op.end())
    found->second = std::move(reason);
  else
    by_op.emplace(std::string(op), std::move(reason));
}

bool Grants::is_op(std::string_view op) const { return holds(ops, op); }

bool Grants::declares(std::string_view author) const { return authors.find(author) != authors.end(); }

// No value means the op is granted. A grant wins over a recorded reason, so a reason left from
// before the grant has no effect.
std::optional<std::string> Grants::refusal(std::string_view author, std::string_view op) const {
  if (auto it = authors.find(author); it != authors.end() && holds(it->second, op)) return std::nullopt;
  if (auto it = refusals.find(author); it != refusals.end())
    if (auto reason = it->second.find(op); reason != it->second.end()) return reason->second;
  return std::string("nothing grants it to this author");
}

// Every capability is checked before the list changes, so an error leaves the author's ops as they
// were. With current ops {add, close} and capabilities {add, add}, the list becomes {add} and
// `close` gets a refusal.
std::expected<void, config::ConfigError::Grant> check_grants(Grants& grants, std::string_view key,
                                                             std::string_view author,
                                                             const std::vector<std::string>& capabilities) {
  auto& current = author_ops(grants, author);
  for (const auto& capability : capabilities) {
    if (!grants.is_op(capability)) return std::unexpected(not_an_op(key, capability, grants));
    if (!holds(current, capability))
      return std::unexpected(config::ConfigError::Grant{
          std::string(key),
          fmt::format("`{}` is not granted to {} by the profile, and a configuration may narrow an author's grants "
                      "but never widen them",
                      capability, author)});
  }
  // Must be gathered before `current` is cleared, since it is the difference between the old ops
  // and the configured ones.
  std::vector<std::string> left_out;
  for (const auto& op : current)
    if (!holds(capabilities, op)) left_out.push_back(op);
  current.clear();
  // Rebuilds the list in configuration order and drops repeated words.
  for (const auto& capability : capabilities)
    if (!holds(current, capability)) current.push_back(capability);
  for (const auto& op : left_out) grants.refuse(author, op, "the configuration does not grant it");
  return {};
}

// Stops at the first error, with authors in name order; changes already made for earlier authors
// stay in `grants`.
std::expected<void, config::ConfigError> apply_authors(Grants& grants,
                                                       const std::map<std::string, config::AuthorConfig>& authors) {
  for (const auto& [author, configured] : authors) {
    const std::string key = fmt::format("authors.{}.capabilities", author);
    if (grants.declares(author)) {
      if (auto narrowed = check_grants(grants, key, author, configured.capabilities); !narrowed)
        return std::unexpected(config::ConfigError(std::move(narrowed.error())));
    } else {
      // An author the profile does not declare has nothing to narrow, so any known op may be
      // granted. The entry is made even when `capabilities` is empty, so the author still counts
      // as declared.
      author_ops(grants, author);
      for (const auto& capability : configured.capabilities) {
        if (!grants.is_op(capability)) return std::unexpected(config::ConfigError(not_an_op(key, capability, grants)));
        grants.grant(author, capability);
      }
    }
    // Runs after the capabilities so that a configured reason overwrites the general one
    // `check_grants` recorded for an op left out.
    for (const auto& [op, reason] : configured.refusals) {
      const std::string refusal_key = fmt::format("authors.{}.refusals.{}", author, op);
      if (!grants.is_op(op))
        return std::unexpected(config::ConfigError(config::ConfigError::Grant{refusal_key, fmt::format("`{}` is not an op", op)}));
      // `refusal` would never show a reason for a granted op, so the contradiction is reported as
      // an error.
      if (holds(configured.capabilities, op))
        return std::unexpected(
            config::ConfigError(config::ConfigError::Grant{refusal_key, "a granted op may not have a refusal"}));
      grants.refuse(author, op, reason.text);
    }
  }
  return {};
}

}  // namespace qm::bus
