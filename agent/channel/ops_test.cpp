/*
 * Checks the default grants in code and word form, then the refusal texts, first against those
 * defaults and then against grants edited in place. The texts are compared whole, so rewording a
 * refusal in the checks means changing it here too.
 */
#include "agent/channel/ops.h"

#include <gtest/gtest.h>

namespace qm::agent {
namespace {

// Spelled out here and not taken from `kOpWords`, so that a renamed, added or reordered op fails
// the comparison.
const std::vector<std::string> kTwelve = {"add",      "drop",   "reparent", "retry", "cancel", "requeue",
                                          "complete", "attest", "finding",  "amend", "note",   "settle"};

TEST(ChannelGrants, OnePlannerGrantedEveryOpInCodeOrder) {
  const ChannelGrantTable table = channel_grants();
  ASSERT_EQ(table.ops.size(), 12u);
  EXPECT_EQ(op_words(table.ops), kTwelve);
  ASSERT_EQ(table.authors.size(), 1u);
  EXPECT_EQ(op_words(table.authors.at("planner")), kTwelve);

  const bus::Grants words = channel_grant_words();
  EXPECT_EQ(words.ops, kTwelve);
  EXPECT_EQ(words.authors.size(), 1u);
  EXPECT_EQ(words.authors.at("planner"), kTwelve);
  // By default no refusal has a configured reason; the narrowed case below adds one.
  EXPECT_TRUE(words.refusals.empty());
  EXPECT_EQ(op_word(Op::Settle), "settle");
}

TEST(ChannelGrants, ChecksAgainstTheProfilesOwnGrants) {
  const bus::Grants grants = channel_grant_words();
  for (const std::string& op : kTwelve) EXPECT_EQ(check_command_op(grants, "planner", op), std::nullopt) << op;
  EXPECT_EQ(check_envelope_author(grants, "planner"), std::nullopt);
  EXPECT_EQ(check_envelope_author(grants, "worker"),
            "the envelope's author `worker` is not declared; the declared authors are: planner");
  // Ops match by exact case: "Add" is unknown although "add" is granted.
  EXPECT_EQ(check_command_op(grants, "planner", "Add"),
            "'Add' is not an op of the planner channel; the ops are: add, drop, reparent, retry, cancel, requeue, "
            "complete, attest, finding, amend, note, settle");
}

TEST(ChannelGrants, NarrowedGrantsGiveTheirReasons) {
  bus::Grants grants = channel_grant_words();
  // Only the author's list shrinks. `grants.ops` still holds all twelve, so "settle" and "drop"
  // remain ops of the channel and are refused for the author instead.
  grants.authors["planner"] = {"note"};
  grants.refuse("planner", "settle", "ask the reviewer");
  auto settle = check_grant(grants, "planner", "settle");
  ASSERT_TRUE(settle);
  EXPECT_EQ(settle->reason, "ask the reviewer");
  // "drop" is as ungranted as "settle" but has no configured reason, so it gets the general one.
  auto drop = check_grant(grants, "planner", "drop");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->reason, "nothing grants it to this author");
  EXPECT_EQ(check_command_op(grants, "planner", "settle"),
            "'settle' is not an op the planner may issue: ask the reviewer. Surface it to the planner instead");
  EXPECT_EQ(check_command_op(grants, "planner", "note"), std::nullopt);
  // An author the grants do not declare is granted nothing.
  EXPECT_EQ(check_grant(grants, "critic", "note")->reason, "nothing grants it to this author");
  // With no author declared, the list is empty; the vocabulary's own
  // table is listed whatever the grants hold.
  grants.authors.clear();
  // "drop" is now missing from the channel's ops too, so it is refused as an unknown op before the
  // author is looked at, even though no author is declared.
  grants.ops = {"note"};
  EXPECT_EQ(check_envelope_author(grants, "planner"),
            "the envelope's author `planner` is not declared; the declared authors are: ");
  EXPECT_EQ(check_command_op(grants, "planner", "drop"),
            "'drop' is not an op of the planner channel; the ops are: add, drop, reparent, retry, cancel, requeue, "
            "complete, attest, finding, amend, note, settle");
}

}  // namespace
}  // namespace qm::agent
