/*
 * Checks grant tables, both built by hand and resolved from YAML. Tests that start from a
 * configuration pass through `resolve`, which turns YAML text into a bus, and then mostly through
 * one of two wrappers: `grants_of` expects success and hands back the resolved table, while
 * `refusal` expects failure and hands back the error message. The first test works on the struct
 * alone, and the last passes a resolved table to the profile's route hook.
 */
#include "core/bus/grants.h"

#include <gtest/gtest.h>

#include "core/bus/bus.h"
#include "core/bus/test_profile.h"
#include "platform/env/fake_env.h"

namespace qm::bus {
namespace {

using testing::config_of;
using testing::twelve_ops;

// Ends in a line feed so that a test can append a top-level `authors:` block directly. The profile
// name must match the default name of `TestProfile`.
const std::string kHead = "version: 1\ntransport: {kind: memory}\nprofile: test-channel\n";

std::expected<Bus, config::ConfigError> resolve(const std::string& yaml) {
  FakeEnv env;
  return resolve_profile(config_of(yaml), testing::test_profiles(), transport_kinds::builtin_transport_kinds(),
                         schema::SchemaRegistry{}, env);
}

// An unexpected error is recorded as a test failure and an empty table comes back, so the test
// goes on; a later `.at("planner")` then throws instead of reading an author that is not there.
Grants grants_of(const std::string& yaml) {
  auto bus = resolve(yaml);
  EXPECT_TRUE(bus) << (bus ? "" : bus.error().message());
  return bus ? bus->grants : Grants{};
}

// The mirror of `grants_of`: if the configuration resolves after all, the empty string returned
// also makes the caller's message comparison fail.
std::string refusal(const std::string& yaml) {
  auto bus = resolve(yaml);
  EXPECT_FALSE(bus) << yaml;
  return bus ? std::string() : bus.error().message();
}

TEST(Grants, GrantHoldsAnOpOnceAndRefuseAddsTheAuthor) {
  Grants grants;
  grants.grant("worker", "note");
  grants.grant("worker", "note");
  EXPECT_EQ(grants.authors.at("worker"), std::vector<std::string>{"note"});
  grants.refuse("guest", "drop", "first");
  grants.refuse("guest", "drop", "second");
  // Refusing an op declares its author too, so `guest` counts as declared while holding no op.
  EXPECT_TRUE(grants.declares("guest"));
  EXPECT_TRUE(grants.authors.at("guest").empty());
  EXPECT_EQ(grants.refusal("guest", "drop"), "second");
  EXPECT_EQ(grants.refusal("guest", "note"), "nothing grants it to this author");
  EXPECT_EQ(grants.refusal("worker", "note"), std::nullopt);
  EXPECT_EQ(grants.refusal("nobody", "note"), "nothing grants it to this author");
}

TEST(Grants, NarrowingLeavesTheOtherOpsRefused) {
  Grants grants = grants_of(kHead + "authors:\n  planner: {capabilities: [note, settle]}\n");
  EXPECT_EQ(grants.ops, twelve_ops());
  EXPECT_EQ(grants.authors.at("planner"), (std::vector<std::string>{"note", "settle"}));
  int refused = 0;
  for (const auto& op : twelve_ops()) {
    if (op == "note" || op == "settle") {
      EXPECT_EQ(grants.refusal("planner", op), std::nullopt);
    } else {
      EXPECT_EQ(grants.refusal("planner", op), "the configuration does not grant it") << op;
      ++refused;
    }
  }
  // The profile grants planner all twelve ops and the configuration keeps two, which leaves 12 - 2
  // = 10 refused.
  EXPECT_EQ(refused, 10);
  // An author the configuration does not name keeps the profile's grants.
  EXPECT_EQ(grants.authors.at("reviewer"), (std::vector<std::string>{"note", "attest"}));
  // The test profile records no refusals of its own, so an entry here could only come from
  // narrowing an author the configuration never named.
  EXPECT_FALSE(grants.refusals.contains("reviewer"));
}

// An empty list is a real narrowing, not an absent one: planner loses all twelve ops and a reason
// is recorded for each.
TEST(Grants, EmptyCapabilitiesRefuseEverything) {
  Grants grants = grants_of(kHead + "authors:\n  planner: {capabilities: []}\n");
  EXPECT_TRUE(grants.authors.at("planner").empty());
  EXPECT_EQ(grants.refusals.at("planner").size(), 12u);
}

// Narrowing to `note` first gives the other eleven ops the general reason, then the configured
// text overwrites the one for `settle`. Reversing those steps would lose the configured text.
TEST(Grants, ConfiguredRefusalReplacesTheNarrowingReasonForItsOpOnly) {
  Grants grants = grants_of(kHead + "authors:\n  planner:\n    capabilities: [note]\n"
                                    "    refusals: {settle: '  ask the lead  '}\n");
  // The spaces inside the YAML quotes are part of the reason and must come through untrimmed.
  EXPECT_EQ(grants.refusal("planner", "settle"), "  ask the lead  ");
  EXPECT_EQ(grants.refusal("planner", "drop"), "the configuration does not grant it");
}

// There is no profile grant to narrow here, so the repeated `note` collapses to one entry and no
// reasons are recorded for the unlisted ops. That is why `drop` gets the fallback text and not the
// configuration's.
TEST(Grants, AnAuthorTheProfileDoesNotDeclareGetsExactlyWhatItLists) {
  Grants grants = grants_of(kHead + "authors:\n  worker: {capabilities: [note, note]}\n");
  EXPECT_EQ(grants.authors.at("worker"), std::vector<std::string>{"note"});
  EXPECT_EQ(grants.refusal("worker", "drop"), "nothing grants it to this author");
  // An author nobody declares is granted nothing.
  EXPECT_FALSE(grants.declares("ghost"));
  EXPECT_EQ(grants.refusal("ghost", "note"), "nothing grants it to this author");
}

TEST(Grants, RefusalsOfTheAuthorsBlock) {
  // The message lists the ops in vocabulary order, so this text has to follow the order of
  // `twelve_ops`.
  const std::string all_ops = "add, drop, reparent, retry, cancel, requeue, complete, attest, finding, amend, note, settle";
  struct Case {
    std::string authors;
    std::string message;
  };
  // The cases compare whole messages. `Note` shows that op names are case-sensitive, and the case
  // with two authors writes zed first in the YAML so that file order and name order disagree.
  const Case cases[] = {
      {"  planner: {capabilities: [note, fly]}\n",
       "authors.planner.capabilities: `fly` is not an op; the ops are: " + all_ops},
      {"  reviewer: {capabilities: [note, add]}\n",
       "authors.reviewer.capabilities: `add` is not granted to reviewer by the profile, and a configuration may "
       "narrow an author's grants but never widen them"},
      {"  worker: {capabilities: [Note]}\n", "authors.worker.capabilities: `Note` is not an op; the ops are: " + all_ops},
      {"  planner: {capabilities: [note], refusals: {fly: nope}}\n", "authors.planner.refusals.fly: `fly` is not an op"},
      {"  planner: {capabilities: [note], refusals: {note: nope}}\n",
       "authors.planner.refusals.note: a granted op may not have a refusal"},
      // Of two failing authors the first by name; a capability before a refusal.
      {"  zed: {capabilities: [fly]}\n  amy: {capabilities: [note], refusals: {note: x}}\n",
       "authors.amy.refusals.note: a granted op may not have a refusal"},
      {"  amy: {capabilities: [fly], refusals: {note: x}}\n",
       "authors.amy.capabilities: `fly` is not an op; the ops are: " + all_ops},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(kHead + "authors:\n" + c.authors), c.message) << c.authors;
}

// With an empty vocabulary any listed op is unknown and the list in the message ends after its
// colon. An author with no capabilities still resolves and is declared, holding nothing.
TEST(Grants, WithoutAProfileThereAreNoOps) {
  const std::string head = "version: 1\ntransport: {kind: memory}\n";
  EXPECT_EQ(refusal(head + "authors:\n  worker: {capabilities: [note]}\n"),
            "authors.worker.capabilities: `note` is not an op; the ops are: ");
  EXPECT_EQ(refusal(head + "authors:\n  worker: {capabilities: [], refusals: {note: x}}\n"),
            "authors.worker.refusals.note: `note` is not an op");
  Grants grants = grants_of(head + "authors:\n  worker: {capabilities: []}\n");
  EXPECT_TRUE(grants.ops.empty());
  EXPECT_TRUE(grants.authors.at("worker").empty());
}

// The profile itself grants planner `drop`, so its refusal proves that the hook judges by the
// narrowed table passed in. The first two records name no author and are therefore judged as
// planner's.
TEST(Grants, RouteHookSeesTheResolvedGrants) {
  auto bus = resolve(kHead + "authors:\n  planner: {capabilities: [note, settle]}\n");
  ASSERT_TRUE(bus) << bus.error().message();
  FakeEnv env;
  const auto notes = transport::QueueName::literal("notes");
  EXPECT_TRUE(bus->profile->route(env, notes, testing::doc(R"({"op":"note"})"), bus->grants));
  auto refused = bus->profile->route(env, notes, testing::doc(R"({"op":"drop"})"), bus->grants);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "'drop' is refused: the configuration does not grant it");
  refused = bus->profile->route(env, notes, testing::doc(R"({"op":"note","author":"ghost"})"), bus->grants);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the author `ghost` is not declared");
}

}  // namespace
}  // namespace qm::bus
