/*
 * Turns op codes into wire words, builds the planner's default grants from them, and answers
 * whether an author or an op passes a given set of grants. The table is built in codes and then
 * converted to words. The checks compare words alone, so they work just as well on grants narrowed
 * after they were built.
 */
#include "agent/channel/ops.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace qm::agent {

// The code is the index into `kOpWords`, so enumerators and words must stay in the same order:
// `Op::Drop` is 1 and gives "drop". `op` must hold a value below the table's size.
std::string_view op_word(Op op) { return kOpWords[static_cast<std::size_t>(op)]; }

ChannelGrantTable channel_grants() {
  ChannelGrantTable table;
  for (std::size_t code = 0; code < kOpWords.size(); ++code) {
    const Op op = static_cast<Op>(code);
    table.ops.push_back(op);
    std::vector<Op>& granted = table.authors[std::string(kPlannerAuthor)];
    if (std::find(granted.begin(), granted.end(), op) == granted.end()) granted.push_back(op);
  }
  return table;
}

std::vector<std::string> op_words(const std::vector<Op>& ops) {
  std::vector<std::string> words;
  words.reserve(ops.size());
  for (Op op : ops) words.emplace_back(op_word(op));
  return words;
}

bus::Grants channel_grant_words() {
  ChannelGrantTable table = channel_grants();
  bus::Grants grants;
  grants.ops = op_words(table.ops);
  for (const auto& [author, ops] : table.authors) grants.authors.emplace(author, op_words(ops));
  return grants;
}

std::optional<std::string> check_envelope_author(const bus::Grants& grants, std::string_view author) {
  if (grants.authors.contains(author)) return std::nullopt;
  std::string declared;
  for (const auto& [name, ops] : grants.authors) {
    // The separator goes in only once a name has been gathered, so a lone author is listed without
    // a comma.
    if (!declared.empty()) declared.append(", ");
    declared.append(name);
  }
  return fmt::format("the envelope's author `{}` is not declared; the declared authors are: {}", author, declared);
}

std::optional<GrantRefusal> check_grant(const bus::Grants& grants, std::string_view author, std::string_view op) {
  std::optional<std::string> reason = grants.refusal(author, op);
  if (!reason) return std::nullopt;
  // Author and op are copied out of their views, so the refusal can outlive the caller's buffers.
  return GrantRefusal{std::string(author), std::string(op), std::move(*reason)};
}

std::optional<std::string> check_command_op(const bus::Grants& grants, std::string_view author, std::string_view op) {
  // The channel's ops are searched before the author's list, so a misspelt word gets the list of
  // ops and not a refusal about the author.
  if (std::find(grants.ops.begin(), grants.ops.end(), op) == grants.ops.end())
    return fmt::format("'{}' is not an op of the planner channel; the ops are: {}", op, fmt::join(kOpWords, ", "));
  if (auto refused = check_grant(grants, author, op))
    return fmt::format("'{}' is not an op the {} may issue: {}. Surface it to the planner instead", refused->op,
                       refused->author, refused->reason);
  return std::nullopt;
}

}  // namespace qm::agent
