// The planner channel's twelve ops and its grant table, and the three checks
// the route hook applies against a bus's resolved grants: is the envelope's
// author declared, is an op one of the channel's, may the author issue it.
// The checks are pure: they read the grants and answer with a refusal text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus/grants.h"

namespace qm::agent {

enum class Op : std::uint8_t {
  Add, Drop, Reparent, Retry, Cancel, Requeue, Complete, Attest, Finding, Amend, Note, Settle,
};

// The wire words, in code order: the order of every list of ops the profile gives.
inline constexpr std::array<std::string_view, 12> kOpWords = {
    "add", "drop", "reparent", "retry", "cancel", "requeue", "complete", "attest", "finding", "amend", "note", "settle",
};

std::string_view op_word(Op op);

// The profile's grant table in codes: every op, and the one author `planner`
// granted all twelve.
struct ChannelGrantTable {
  std::vector<Op> ops;
  std::map<std::string, std::vector<Op>> authors;
};
ChannelGrantTable channel_grants();

// The words of `ops`, in their order.
std::vector<std::string> op_words(const std::vector<Op>& ops);

// The profile's grants in word form, as `Profile::grants` hands them out.
bus::Grants channel_grant_words();

// The author every envelope that names none is written by.
inline constexpr std::string_view kPlannerAuthor = "planner";

// What a failed grant check answers.
struct GrantRefusal {
  std::string author;
  std::string op;
  std::string reason;
};

// Nothing when `author` is declared; otherwise "the envelope's author `{}`
// is not declared; the declared authors are: {}".
std::optional<std::string> check_envelope_author(const bus::Grants& grants, std::string_view author);

// Nothing when the author's list holds the op; otherwise the refusal, with
// the configured reason for it or "nothing grants it to this author".
std::optional<GrantRefusal> check_grant(const bus::Grants& grants, std::string_view author, std::string_view op);

// Nothing, or "'{}' is not an op of the planner channel; the ops are: {}"
// (always the whole table), or "'{}' is not an op the {} may issue: {}.
// Surface it to the planner instead".
std::optional<std::string> check_command_op(const bus::Grants& grants, std::string_view author, std::string_view op);

}  // namespace qm::agent
