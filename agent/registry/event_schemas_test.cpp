/*
 * Checks the event schema documents by their exact text and by what they accept. The builders are
 * called directly, without the registry, so a failure here points at the builders or the
 * subschemas they use. The byte tests compare pretty-printed documents with the golden files, and
 * the validity tests compile the same documents and try small JSON samples on them.
 */
#include <gtest/gtest.h>

#include <string>

#include "agent/registry/event_schemas.h"
#include "agent/registry/test_support.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"

namespace qm::agent {
namespace {

// The documents byte for byte: their pretty text is the reviewed golden file.
TEST(EventSchemas, EnvelopeDocumentsByteForByte) {
  // The golden files end with a line break that to_pretty does not write, so it is added before
  // comparing.
  EXPECT_EQ(json::to_pretty(envelope_schema_document(2)) + "\n", golden::text_of("agent.event-envelope@2"));
  EXPECT_EQ(json::to_pretty(envelope_schema_document(1)) + "\n", golden::text_of("agent.event-envelope@1"));
}

TEST(EventSchemas, ArtifactRefDocumentByteForByte) {
  EXPECT_EQ(json::to_pretty(artifact_ref_schema_document()) + "\n", golden::text_of("agent.artifact-ref@1"));
}

TEST(EventSchemas, FilterDocumentByteForByte) {
  EXPECT_EQ(json::to_pretty(filter_schema_document()) + "\n", golden::text_of("agent.event-filter@1"));
}

// One envelope with the verdict expected from each version. No sample can pass both, because each
// document holds `v` to its own number.
struct ValidityCase {
  std::string instance;
  bool valid_v1;
  bool valid_v2;
};

TEST(EventSchemas, EnvelopeValidity) {
  auto v1 = jsonschema::Validator::compile(envelope_schema_document(1));
  auto v2 = jsonschema::Validator::compile(envelope_schema_document(2));
  ASSERT_TRUE(v1.has_value()) << v1.error();
  ASSERT_TRUE(v2.has_value()) << v2.error();
  // The required members except `v` and `source`, which each sample writes itself before this
  // tail. The last sample is written out in full because it has to leave out `seq`.
  const std::string head = R"("ts":"2026-12-15T05:52:21.123Z","stream":"s","seq":3,"kind":"change-merged")";
  // The samples that both versions refuse carry `v` 1, so for version 1 the cause lies elsewhere:
  // the phase "shipping", the source "quillmere" or the missing `seq`. A null `phase` passes, as
  // does the unknown key `note`.
  const ValidityCase cases[] = {
      {R"({"v":1,"source":"grove",)" + head + "}", true, false},
      {R"({"v":2,"source":"sluice",)" + head + "}", false, true},
      {R"({"v":1,"source":"grove","note":"extra",)" + head + "}", true, false},
      {R"({"v":1,"source":"grove","phase":null,)" + head + "}", true, false},
      {R"({"v":1,"source":"grove","phase":"shipping",)" + head + "}", false, false},
      {R"({"v":1,"source":"quillmere",)" + head + "}", false, false},
      {R"({"v":1,"ts":"t","stream":"s","source":"grove","kind":"k"})", false, false},
  };
  for (const auto& c : cases) {
    const json::Value instance = json::parse(c.instance).value();
    EXPECT_EQ(v1->is_valid(instance), c.valid_v1) << c.instance;
    EXPECT_EQ(v2->is_valid(instance), c.valid_v2) << c.instance;
  }
}

TEST(EventSchemas, FilterValidity) {
  auto filter = jsonschema::Validator::compile(filter_schema_document());
  ASSERT_TRUE(filter.has_value()) << filter.error();
  // Unknown keys are treated differently by level: `only` beside `include` is refused, while
  // `undeclared` inside a matcher passes. A declared key is still checked there, so the phase
  // "shipping" fails.
  const std::pair<std::string, bool> cases[] = {
      {R"({"include":[{"source":"grove","kind":"change-*"}],"exclude":[]})", true},
      {R"({"include":[{"round":3}]})", true},  // Matcher states no additionalProperties
      {R"({"include":[{"undeclared":"x"}]})", true},
      {R"({"only":[]})", false},
      {R"({"include":[{"phase":"shipping"}]})", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(filter->is_valid(json::parse(text).value()), valid) << text;
}

TEST(EventSchemas, ArtifactRefValidity) {
  auto artifact = jsonschema::Validator::compile(artifact_ref_schema_document());
  ASSERT_TRUE(artifact.has_value()) << artifact.error();
  // The valid base sample. The two below each break one rule: a negative `bytes`, then a key the
  // record does not declare.
  EXPECT_TRUE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":10})").value()));
  EXPECT_FALSE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":-1})").value()));
  EXPECT_FALSE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":1,"x":1})").value()));
}

}  // namespace
}  // namespace qm::agent
