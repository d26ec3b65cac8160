/*
 * Checks how filter texts are refused and which envelopes a parsed filter admits, using the agent
 * vocabulary. Refusals are compared as whole messages built from the shared constants and
 * empty_reason. Admission runs through parsed, which turns text into a filter, and admits, which
 * hands a Probe's parts to filter_admits. Some probes are changed between checks, so the order of
 * the statements in that test matters.
 */
#include <gtest/gtest.h>

#include "agent/event/agent.h"
#include "agent/event/agent_matching.h"
#include "core/filter/filter_reader.h"

namespace qm::agent {
namespace {

using AgentFilter = filter::Filter<Agent>;

const std::string kDash = "\u2014";
// Lists the keys in the order MatchFields describes them; `round` is absent, so naming it is
// refused like any unknown key.
const std::string kSixFields = "one of `phase`, `run_id`, `node`, `step`, `member`, `persona`";
const std::string kNamesNothing = "a matcher naming no field matches every event " + kDash +
                                  " name at least one of `source`, `kind`, `phase`, `run_id`, `node`, `step`, "
                                  "`member`, `persona`";

// The key appears twice in the message, first quoted as the field and then as the thing no event
// carries empty.
std::string empty_reason(const std::string& key) {
  return "`" + key + "` is empty, and nothing on the stream carries an empty " + key + " " + kDash +
         " omit the field to leave it unasked";
}

// Two forms of message occur. A matcher that reads but is unusable is shown back as JSON after its
// zero-based place in the list, so the third exclude is `exclude[2]`. One that cannot be read gets
// a position instead: column 12 of `{include: [{round: 3}]}` is the matcher's opening brace, not
// the offending key.
TEST(AgentFilter, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"{include: [{kind: ''}]}", "include[0] {\"kind\":\"\"}: " + empty_reason("kind")},
      {"{exclude: [{kind: a}, {node: n}, {run_id: '  '}]}", "exclude[2] {\"run_id\":\"  \"}: " + empty_reason("run_id")},
      {"{include: [{}]}", "include[0] {}: " + kNamesNothing},
      {"include:\n  -\n", "include[0] {}: " + kNamesNothing},
      {"{include: [{kind: null}]}", "include[0] {}: " + kNamesNothing},
      // the first named value in order: kind before the match fields
      {"{include: [{persona: '', kind: ' ', phase: review}]}",
       "include[0] {\"kind\":\" \",\"phase\":\"review\",\"persona\":\"\"}: " + empty_reason("kind")},
      {"{include: [{round: 3}]}",
       "the event filter is unusable: include[0]: unknown field `round`, expected " + kSixFields + " at line 1 column 12"},
      {"{include: [{labels: {a: 1}}]}",
       "the event filter is unusable: include[0]: unknown field `labels`, expected " + kSixFields + " at line 1 column 12"},
      {"{include: [{Kind: a}]}",
       "the event filter is unusable: include[0]: unknown field `Kind`, expected " + kSixFields + " at line 1 column 12"},
      {"{include: [{source: Grove}]}",
       "the event filter is unusable: include[0]: source: unknown variant `Grove`, expected one of `grove`, `vane`, "
       "`sluice` at line 1 column 12"},
      {"{include: [{run_id: 7}]}",
       "the event filter is unusable: include[0]: invalid type: integer `7`, expected a string at line 1 column 12"},
      {"{include: [{phase: Review}]}",
       "the event filter is unusable: include[0]: unknown variant `Review`, expected one of `development`, "
       "`integrate`, `review`, `release` at line 1 column 12"},
  };
  for (const auto& [text, message] : cases) {
    auto f = filter::parse_event_filter<Agent>(text);
    ASSERT_FALSE(f.has_value()) << text;
    EXPECT_EQ(f.error(), message) << text;
  }
}

// An agent envelope's parts for admission tests.
struct Probe {
  // An untouched probe comes from sluice with kind `k`, no phase and no labels, so a test sets
  // only what it asks about.
  Source source = Source::Sluice;
  std::string kind = "k";
  Dimensions dimensions;
  Labels labels;
};

bool admits(const AgentFilter& f, const Probe& p) {
  return filter::filter_admits(f, p.source, p.kind, p.dimensions, p.labels);
}

// On a refusal the failure is recorded and a default filter returned, so the calling test carries
// on.
AgentFilter parsed(std::string_view text) {
  auto f = filter::parse_event_filter<Agent>(text);
  EXPECT_TRUE(f.has_value()) << text << ": " << (f ? "" : f.error());
  return f ? std::move(*f) : AgentFilter{};
}

// g++ 12 at -O1 (the sanitizer build) takes the copies of the probes' labels
// for reads of a run_id that may be unset (-Wmaybe-uninitialized); every
// optional is initialised, set or empty.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(AgentFilter, Admission) {
  // The two probes differ only in their phase, so by_phase separates them on that alone; a missing
  // phase does not satisfy a matcher that names one.
  Probe reviewed;
  reviewed.dimensions.phase = Phase::Review;
  reviewed.labels.run_id = "7";
  Probe unphased;
  unphased.labels.run_id = "7";

  AgentFilter by_phase = parsed("{include: [{phase: review}]}");
  EXPECT_TRUE(admits(by_phase, reviewed));
  EXPECT_FALSE(admits(by_phase, unphased));

  AgentFilter by_source = parsed("{include: [{source: grove}]}");
  EXPECT_FALSE(admits(by_source, reviewed));
  // Only the source changes, which shows that the refusal just before came from the source.
  reviewed.source = Source::Grove;
  EXPECT_TRUE(admits(by_source, reviewed));

  // the quoted text 7 is a run_id like any other
  AgentFilter by_run = parsed("{include: [{run_id: '7', kind: 'k*'}], exclude: [{node: n}]}");
  // Both named fields must hold. The glob `k*` accepts the kind `k` because the star may stand for
  // no characters.
  EXPECT_TRUE(admits(by_run, unphased));
  // The include matcher still holds after this, so the refusal that follows shows that an exclude
  // outweighs it.
  unphased.labels.node = "n";
  EXPECT_FALSE(admits(by_run, unphased));

  // an extra label named `phase` stands in the view in place of the envelope's phase
  Probe shadowed;
  shadowed.dimensions.phase = Phase::Review;
  shadowed.labels.extras.push_back("phase", json::Value("release"));
  // The envelope's own phase is review and would satisfy by_phase, but the view now answers
  // `release`.
  EXPECT_FALSE(admits(by_phase, shadowed));
  EXPECT_TRUE(admits(parsed("{include: [{phase: release}]}"), shadowed));
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace qm::agent
