#include <gtest/gtest.h>

#include "agent/event/agent_matching.h"
#include "agent/event/dimensions.h"
#include "agent/event/labels.h"
#include "agent/event/source.h"
#include "core/envelope/artifact_ref.h"
#include "core/envelope/kind.h"
#include "platform/json/writer.h"
#include "platform/record/schema.h"

namespace qm::agent {
namespace {

using record::SchemaGen;

const std::string kDialect = R"("$schema":"https://json-schema.org/draft/2020-12/schema")";
const std::string kSourceDef =
    R"({"oneOf":[{"type":"string","const":"grove","description":"`quillgrove`."},)"
    R"({"type":"string","const":"vane","description":"`quillvane`."},)"
    R"({"type":"string","const":"sluice","description":"`quillsluice`."}],)"
    R"("description":"The library that produced an event."})";
const std::string kPhaseDef =
    R"({"oneOf":[{"type":"string","const":"development","description":"The work is being made."},)"
    R"({"type":"string","const":"integrate","description":"The work is being brought together with the base."},)"
    R"({"type":"string","const":"review","description":"The change request is open and being ruled on."},)"
    R"({"type":"string","const":"release","description":"What carries the landed change is being released."}],)"
    R"("description":"Which part of a change's life an event belongs to.\n\nFour phases over one change: the work is )"
    R"(made, it is brought together with\nthe base it is going onto, it is proposed and ruled on, and what carries )"
    R"(it\nis released. Stamped by the producer, never derived by a reader: one kind's\nphase is not always a fact )"
    R"(about the kind."})";

TEST(Subschemas, EnvelopeDefinitionsInOrderOfFirstReference) {
  SchemaGen gen;
  EXPECT_EQ(json::to_compact(subschema_source(gen)), R"({"$ref":"#/$defs/Source"})");
  EXPECT_EQ(json::to_compact(envelope::subschema_kind(gen)), R"({"$ref":"#/$defs/Kind"})");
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
  EXPECT_EQ(json::to_compact(schema_optional_source(gen)),
            R"({"anyOf":[{"$ref":"#/$defs/Source"},{"type":"null"}]})");

  const json::Object& defs = gen.definitions();
  ASSERT_EQ(defs.size(), 5u);
  const char* names[] = {"Source", "Kind", "Phase", "Labels", "ArtifactRef"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(defs[i].key, names[i]);
  EXPECT_EQ(json::to_compact(defs[0].value), kSourceDef);
  EXPECT_EQ(json::to_compact(defs[1].value),
            R"({"type":"string","description":"What happened, as the kebab-case wire string.\n\nOpen on the wire and a )"
            R"(string here, because a relay carries a sibling's\nkinds without interpreting them; a producing library )"
            R"(keeps its own closed\nenum and converts into this with `From`."})");
  EXPECT_EQ(json::to_compact(defs[2].value), kPhaseDef);
  EXPECT_EQ(json::to_compact(defs[3].value),
            R"({"type":"object","properties":{)"
            R"("run_id":{"type":["string","null"],"description":"The run this event belongs to."},)"
            R"("round":{"type":["integer","null"],"format":"uint64","minimum":0,"description":"The round within the run."},)"
            R"("node":{"type":["string","null"],"description":"The graph node being executed."},)"
            R"("step":{"type":["string","null"],"description":"The step within a node that runs several in sequence."},)"
            R"("member":{"type":["string","null"],"description":"Which member of a conversation produced the event."},)"
            R"("persona":{"type":["string","null"],"description":"The persona that member is running under."}},)"
            R"("additionalProperties":true,"description":"The reserved label keys, plus whatever else a producer )"
            R"(stamped.\n\nReserved keys are absent rather than empty when unknown, so an enricher can\ntell \"not )"
            R"(stamped\" from \"stamped empty\". The extras are flattened beside\nthem, in the order they were stamped."})");
}

TEST(Subschemas, SetSchemaDescription) {
  json::Value schema = json::Object{{"description", "old"}, {"type", "string"}};
  set_schema_description(schema, "new");
  EXPECT_EQ(json::to_compact(schema), R"({"description":"new","type":"string"})");
  json::Value anything(true);
  set_schema_description(anything, "any");
  EXPECT_EQ(json::to_compact(anything), R"({"description":"any"})");
}

}  // namespace
}  // namespace qm::agent
