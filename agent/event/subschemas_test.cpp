/*
 * Checks the schema fragments that make up the event envelope, first by each fragment's own text
 * and then by the definitions they leave behind. One generator is passed through a run of calls,
 * so the order of those calls decides the order of the definitions compared at the end with the
 * golden envelope document. A second, separate test covers replacing a schema's description.
 */
#include <gtest/gtest.h>

#include "agent/event/agent_matching.h"
#include "agent/event/dimensions.h"
#include "agent/event/labels.h"
#include "agent/event/source.h"
#include "agent/registry/test_support.h"
#include "core/envelope/artifact_ref.h"
#include "core/envelope/kind.h"
#include "platform/json/writer.h"
#include "platform/record/schema.h"

namespace qm::agent {
namespace {

using record::SchemaGen;

TEST(Subschemas, EnvelopeDefinitionsInOrderOfFirstReference) {
  SchemaGen gen;
  EXPECT_EQ(json::to_compact(subschema_source(gen)), R"({"$ref":"#/$defs/Source"})");
  EXPECT_EQ(json::to_compact(envelope::subschema_kind(gen)), R"({"$ref":"#/$defs/Kind"})");
  // This object is written inline rather than as a `$ref`, but its `phase` property registers
  // Phase. That is why Phase stands third below although no call asks for it directly.
  EXPECT_EQ(json::to_compact(Dimensions::json_schema(gen)),
            R"({"type":"object","additionalProperties":false,"properties":{"phase":{"anyOf":[{"$ref":"#/$defs/Phase"},)"
            R"({"type":"null"}],"description":"Which part of a change's life the event belongs to, as its producer\n)"
            R"(classified it."}},"description":"The agent envelope's reserved top-level dimensions: `phase`, optional )"
            R"(and\nomitted from the wire when absent, exactly as `quillsluice` relays it and\n`quillvane` stamps it.\n\n)"
            R"(Carried between `kind` and `labels` on the wire. Refuses any other\ntop-level key, which is what makes an )"
            R"(agent envelope reject an unknown\nfield by name."})");
  EXPECT_EQ(json::to_compact(subschema_labels(gen)), R"({"$ref":"#/$defs/Labels"})");
  EXPECT_EQ(json::to_compact(envelope::schema_artifact_list(gen)),
            R"({"type":"array","items":{"$ref":"#/$defs/ArtifactRef"}})");
  // Source was defined by the first call, so this adds a reference and no sixth definition.
  EXPECT_EQ(json::to_compact(schema_optional_source(gen)),
            R"({"anyOf":[{"$ref":"#/$defs/Source"},{"type":"null"}]})");

  // The definitions are the envelope document's, whose text the golden file holds.
  const json::Object& defs = gen.definitions();
  const json::Value envelope = golden::document_of("agent.event-envelope@2");
  ASSERT_TRUE(envelope.is_object());
  const json::Value* golden_defs = envelope.as_object().find("$defs");
  ASSERT_NE(golden_defs, nullptr);
  // Both sizes are asserted before the loop because it indexes both objects up to 4.
  ASSERT_EQ(defs.size(), 5u);
  ASSERT_EQ(golden_defs->as_object().size(), 5u);
  const char* names[] = {"Source", "Kind", "Phase", "Labels", "ArtifactRef"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(defs[i].key, names[i]);
    EXPECT_EQ(golden_defs->as_object()[i].key, names[i]);
    EXPECT_EQ(json::to_compact(defs[i].value), json::to_compact(golden_defs->as_object()[i].value)) << names[i];
  }
}

TEST(Subschemas, SetSchemaDescription) {
  json::Value schema = json::Object{{"description", "old"}, {"type", "string"}};
  // The new text takes the old one's place, so `description` stays ahead of `type`.
  set_schema_description(schema, "new");
  EXPECT_EQ(json::to_compact(schema), R"({"description":"new","type":"string"})");
  // The schema `true` has no keys to hold a description, so it becomes an object with that key
  // alone, which still accepts everything.
  json::Value anything(true);
  set_schema_description(anything, "any");
  EXPECT_EQ(json::to_compact(anything), R"({"description":"any"})");
}

}  // namespace
}  // namespace qm::agent
