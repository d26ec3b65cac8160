/*
 * Pins the JSON and text forms of an agent envelope, and the words and versions of its sources.
 * The JSON tests pass a line through read_envelope, then either write the result back with
 * write_envelope_json or compare the refusal. Expectations are whole strings, so key order, number
 * form and the wording of refusals are all part of what is held fixed. A change to the
 * reserved-label order or to a reader's message therefore shows up here as a text difference.
 */
#include <gtest/gtest.h>

#include "agent/event/agent.h"
#include "core/envelope/envelope.h"
#include "core/envelope/text_line.h"

namespace qm::agent {
namespace {

using envelope::read_envelope;
using envelope::write_envelope_json;
using AgentEnvelope = envelope::Envelope<Agent>;

// Holds the required keys but no closing brace, so each case appends its own keys and the final
// `}`. It has no labels, payload or artifacts, which lets the cases show what the writer puts in
// for them.
const std::string kHead = R"({"v":2,"ts":"t","stream":"s","seq":1,"source":"sluice","kind":"k")";

// A refusal is recorded as a failure without ending the test. The empty string returned then
// matches no expected line, and the caller's loop goes on to its remaining cases.
std::string rewritten(const std::string& line) {
  auto e = read_envelope<Agent>(line);
  // The streamed operands are evaluated only when the check fails, so error() is not touched on an
  // envelope that was read.
  EXPECT_TRUE(e.has_value()) << line << " -> " << e.error();
  return e ? write_envelope_json(*e) : std::string();
}

// Compares the first written line, the envelope read from it and the second written line. The
// middle comparison matters because a value lost in reading could otherwise be blamed on the
// writer.
TEST(AgentEnvelope, WriteReadWriteGivesTheSameBytes) {
  AgentEnvelope e;
  e.v = 2;
  e.ts = "2026-12-15T05:52:21.123Z";
  e.stream = "w-1";
  e.seq = 3;
  e.source = Source::Sluice;
  e.kind = "change-merged";
  e.dimensions.phase = Phase::Review;
  e.labels.run_id = "r1";
  e.labels.round = 2;
  // Stamped empty, so it must appear as `"persona":""`; the unset node, step and member must not
  // appear at all.
  e.labels.persona = "";
  // Shares its key with the top-level phase set above. The line has to carry both, `review` beside
  // `kind` and `x` inside the labels, and reading must not mix them.
  e.labels.extras.push_back("phase", json::Value("x"));
  // A null extra is kept and written as null, whereas a null under a reserved key would be read as
  // unstamped and dropped.
  e.labels.extras.push_back("gone", json::Value(nullptr));
  e.payload.push_back("n", json::Value(-4));
  e.artifacts.push_back({"a", "transcript", 0});
  std::string line = write_envelope_json(e);
  EXPECT_EQ(line,
            "{\"v\":2,\"ts\":\"2026-12-15T05:52:21.123Z\",\"stream\":\"w-1\",\"seq\":3,\"source\":\"sluice\","
            "\"kind\":\"change-merged\",\"phase\":\"review\",\"labels\":{\"run_id\":\"r1\",\"round\":2,\"persona\":\"\","
            "\"phase\":\"x\",\"gone\":null},\"payload\":{\"n\":-4},"
            "\"artifacts\":[{\"id\":\"a\",\"kind\":\"transcript\",\"bytes\":0}]}");
  auto back = read_envelope<Agent>(line);
  // Must be an ASSERT, since the lines below dereference the result.
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, e);
  EXPECT_EQ(write_envelope_json(*back), line);
}

TEST(AgentEnvelope, ReadsWordFormsNullsAndLabelOrder) {
  const std::pair<std::string, std::string> cases[] = {
      // reserved labels in their order, extras after them in theirs
      {kHead + R"(,"labels":{"node":"n","x":1,"run_id":"r"}})",
       kHead + R"(,"labels":{"run_id":"r","node":"n","x":1},"payload":{},"artifacts":[]})"},
      // a null phase and a null reserved label are not stamped; an empty text is
      {kHead + R"(,"phase":null,"labels":{"step":null,"member":""}})",
       kHead + R"(,"labels":{"member":""},"payload":{},"artifacts":[]})"},
      // the one-key object form of a source and a phase
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":{"vane":null},"kind":"k","phase":{"release":null}})",
       R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"vane","kind":"k","phase":"release","labels":{},"payload":{},"artifacts":[]})"},
      // v is not checked against the source; kinds and times are not checked
      {R"({"v":7,"ts":"yesterday","stream":"s","seq":0,"source":"grove","kind":"Not--Kebab"})",
       R"({"v":7,"ts":"yesterday","stream":"s","seq":0,"source":"grove","kind":"Not--Kebab","labels":{},"payload":{},"artifacts":[]})"},
  };
  for (const auto& [line, written] : cases) EXPECT_EQ(rewritten(line), written) << line;
}

// Several lines hold two faults to fix which one is reported: `{"v":1.0,"ts":1}` is wrong in both
// values and gets the message for v. Label refusals start with `labels:` and leave out the inner
// key, because read_labels returns a bare reason. Unknown keys and bad phases have no prefix at
// all, as read_dimensions adds none.
TEST(AgentEnvelope, RefusesWithTheFirstReasonInReadingOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"v":1.0,"ts":1})", "v: invalid type: floating point `1.0`, expected u32"},
      {R"({"v":-1})", "v: invalid value: integer `-1`, expected u32"},
      {R"({"v":4294967296})", "v: invalid value: integer `4294967296`, expected u32"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"kind":"k"})", "missing field `source`"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":"Vane","kind":5})",
       "source: unknown variant `Vane`, expected one of `grove`, `vane`, `sluice`"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":{"vane":1}})", "source: invalid type: integer `1`, expected unit"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":{}})",
       "source: invalid value: map, expected map with a single key"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":{"vane":null,"grove":null}})",
       "source: invalid value: map, expected map with a single key"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":null})", "source: invalid type: null, expected string or map"},
      {R"({"v":1,"ts":"t","stream":"s","seq":1,"source":["vane"]})",
       "source: invalid type: sequence, expected string or map"},
      {kHead + R"(,"labels":"x"})", "labels: invalid type: string \"x\", expected struct Labels"},
      {kHead + R"(,"labels":{"run_id":7}})", "labels: invalid type: integer `7`, expected a string"},
      {kHead + R"(,"labels":{"round":"3"}})", "labels: invalid type: string \"3\", expected u64"},
      {kHead + R"(,"labels":{"round":-3}})", "labels: invalid value: integer `-3`, expected u64"},
      {kHead + R"(,"labels":{"round":3.0}})", "labels: invalid type: floating point `3.0`, expected u64"},
      {kHead + R"(,"artifacts":[["i","log",1,2]]})", "artifacts: invalid length 4, expected fewer elements in array"},
      {kHead + R"(,"artifacts":[["i"]]})", "artifacts: invalid length 1, expected struct ArtifactRef with 3 elements"},
      {kHead + R"(,"note":"n"})", "unknown field `note`, expected `phase`"},
      {kHead + R"(,"phase":"Review"})",
       "unknown variant `Review`, expected one of `development`, `integrate`, `review`, `release`"},
      {kHead + R"(,"phase":3})", "invalid type: integer `3`, expected string or map"},
      // the key comes before the dimensions, the dimensions before trailing characters
      {kHead + R"(,"payload":[],"note":1})", "payload: invalid type: sequence, expected a map"},
      {kHead + R"(,"note":1}})", "unknown field `note`, expected `phase`"},
  };
  for (const auto& [line, reason] : cases) {
    auto e = read_envelope<Agent>(line);
    // Stops at the first line wrongly accepted, because error() may not be read from a result that
    // holds a value.
    ASSERT_FALSE(e.has_value()) << line;
    EXPECT_EQ(e.error(), reason) << line;
  }
}

TEST(AgentEnvelope, TextLine) {
  AgentEnvelope e;
  e.v = 2;
  e.ts = "2026-01-01T00:00:00.000Z";
  e.stream = "s";
  e.seq = 1;
  e.source = Source::Sluice;
  e.kind = "job-started";
  // With no phase and no labels the text ends after the version, with no trailing space.
  EXPECT_EQ(envelope::render_envelope_text(e), "2026-01-01T00:00:00.000Z sluice job-started stream=s seq=1 v=2");
  e.dimensions.phase = Phase::Review;
  e.labels.run_id = "r1";
  e.labels.round = 2;
  // Prints as `node=` with nothing after the sign; the space that follows in the expected text
  // separates it from `flag=true`.
  e.labels.node = "";
  e.labels.extras.push_back("flag", json::Value(true));
  EXPECT_EQ(envelope::render_envelope_text(e),
            "2026-01-01T00:00:00.000Z sluice job-started stream=s seq=1 v=2 phase=review run_id=r1 round=2 node= "
            "flag=true");
}

TEST(AgentVocabulary, SourceWordsAndVersions) {
  EXPECT_EQ(source_word(Source::Grove), "grove");
  EXPECT_EQ(source_word(Source::Vane), "vane");
  EXPECT_EQ(source_word(Source::Sluice), "sluice");
  EXPECT_EQ(envelope_version(Source::Grove), 1u);
  EXPECT_EQ(envelope_version(Source::Vane), 1u);
  EXPECT_EQ(envelope_version(Source::Sluice), 2u);
}

}  // namespace
}  // namespace qm::agent
