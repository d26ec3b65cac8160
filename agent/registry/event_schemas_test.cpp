#include <gtest/gtest.h>

#include <string>

#include "agent/registry/event_schemas.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"

namespace qm::agent {
namespace {

const std::string kDialect = R"("$schema":"https://json-schema.org/draft/2020-12/schema")";
const std::string kArtifactRefBody =
    R"("type":"object","additionalProperties":false,"properties":{)"
    R"("id":{"type":"string","description":"Identifier, unique within the producing library's store."},)"
    R"("kind":{"type":"string","description":"What the artifact is — a gate log, a check log, a transcript, a report."},)"
    R"("bytes":{"type":"integer","format":"uint64","minimum":0,"description":"Size of the stored artifact."}},)"
    R"("required":["id","kind","bytes"],)"
    R"("description":"Evidence too large for a payload: stored by the producing library and\nreferenced by id, )"
    R"(to be read back through that library.")";

std::string text_or_null(const char* description) {
  return std::string(R"({"type":["string","null"],"description":")") + description + "\"}";
}

std::string envelope_document(int version) {
  return std::string(R"({"type":"object","properties":{)") +
         R"("v":{"type":"integer","format":"uint32","minimum":0,"description":"The envelope schema version the producer wrote against.","const":)" +
         std::to_string(version) + "}," +
         R"("ts":{"type":"string","description":"RFC 3339, millisecond precision, UTC."},)" +
         R"("stream":{"type":"string","description":"Unique id of the producing process."},)" +
         R"("seq":{"type":"integer","format":"uint64","minimum":0,"description":"Monotonic per [`stream`](Self::stream)."},)" +
         R"("source":{"$ref":"#/$defs/Source","description":"What produced the event, in the vocabulary's words."},)" +
         R"("kind":{"$ref":"#/$defs/Kind","description":"What happened, as its producer named it."},)" +
         R"("phase":{"anyOf":[{"$ref":"#/$defs/Phase"},{"type":"null"}],"description":"Which part of a change's life the event belongs to, as its producer\nclassified it."},)" +
         R"("labels":{"$ref":"#/$defs/Labels","description":"The reserved keys the vocabulary declares plus free-form extras.\nProducers stamp what they know; enrichers never rewrite.","default":{}},)" +
         R"("payload":{"type":"object","additionalProperties":true,"description":"Kind-specific detail. Text fields are bounded by\n[`MAX_PAYLOAD_TEXT_BYTES`](crate::MAX_PAYLOAD_TEXT_BYTES); larger\nevidence is an [`ArtifactRef`].","default":{}},)" +
         R"("artifacts":{"type":"array","items":{"$ref":"#/$defs/ArtifactRef"},"description":"Evidence stored by the producing library and referenced by id.","default":[]}},)" +
         R"("required":["v","ts","stream","seq","source","kind"],)" +
         R"("description":"One event, as a producing process writes it and as a consumer reads it.\n\nMerge order across streams is `(ts, stream, seq)`. A consumer detects loss\nas a per-stream [`seq`](Self::seq) gap; there is no cross-stream promise\nbeyond the timestamps.\n\nThe type parameter is the [`Vocabulary`] the envelope is written over: it\ndecides the source words, the dimensions carried between `kind` and\n`labels`, and the label set. Deserialization refuses an unknown top-level\nfield, a `seq` that is not an unsigned integer, a source word the vocabulary\ndoes not admit, and a missing required field — each by name.",)" +
         R"("title":"Envelope",)" + kDialect + R"(,"$defs":{)" +
         R"("Source":{"oneOf":[{"type":"string","const":"grove","description":"`quillgrove`."},)" +
         R"({"type":"string","const":"vane","description":"`quillvane`."},)" +
         R"({"type":"string","const":"sluice","description":"`quillsluice`."}],"description":"The library that produced an event."},)" +
         R"("Kind":{"type":"string","description":"What happened, as the kebab-case wire string.\n\nOpen on the wire and a string here, because a relay carries a sibling's\nkinds without interpreting them; a producing library keeps its own closed\nenum and converts into this with `From`."},)" +
         R"("Phase":{"oneOf":[{"type":"string","const":"development","description":"The work is being made."},)" +
         R"({"type":"string","const":"integrate","description":"The work is being brought together with the base."},)" +
         R"({"type":"string","const":"review","description":"The change request is open and being ruled on."},)" +
         R"({"type":"string","const":"release","description":"What carries the landed change is being released."}],)" +
         R"("description":"Which part of a change's life an event belongs to.\n\nFour phases over one change: the work is made, it is brought together with\nthe base it is going onto, it is proposed and ruled on, and what carries it\nis released. Stamped by the producer, never derived by a reader: one kind's\nphase is not always a fact about the kind."},)" +
         R"("Labels":{"type":"object","properties":{)" + R"("run_id":)" + text_or_null("The run this event belongs to.") +
         R"(,"round":{"type":["integer","null"],"format":"uint64","minimum":0,"description":"The round within the run."})" +
         R"(,"node":)" + text_or_null("The graph node being executed.") + R"(,"step":)" +
         text_or_null("The step within a node that runs several in sequence.") + R"(,"member":)" +
         text_or_null("Which member of a conversation produced the event.") + R"(,"persona":)" +
         text_or_null("The persona that member is running under.") +
         R"(},"additionalProperties":true,"description":"The reserved label keys, plus whatever else a producer stamped.\n\nReserved keys are absent rather than empty when unknown, so an enricher can\ntell \"not stamped\" from \"stamped empty\". The extras are flattened beside\nthem, in the order they were stamped."},)" +
         R"("ArtifactRef":{)" + kArtifactRefBody + "}}}";
}

TEST(EventSchemas, EnvelopeDocumentsByteForByte) {
  EXPECT_EQ(json::to_compact(envelope_schema_document(2)), envelope_document(2));
  EXPECT_EQ(json::to_compact(envelope_schema_document(1)), envelope_document(1));
}

TEST(EventSchemas, ArtifactRefDocumentByteForByte) {
  EXPECT_EQ(json::to_compact(artifact_ref_schema_document()),
            "{" + kArtifactRefBody + R"(,"title":"ArtifactRef",)" + kDialect + "}");
}

// The whole documents, every definition included.
const std::string kSourceDefinition =
    R"({"oneOf":[{"type":"string","const":"grove","description":"`quillgrove`."},)"
    R"({"type":"string","const":"vane","description":"`quillvane`."},)"
    R"({"type":"string","const":"sluice","description":"`quillsluice`."}],)"
    R"("description":"The library that produced an event."})";
const std::string kPhaseDefinition =
    R"({"oneOf":[{"type":"string","const":"development","description":"The work is being made."},)"
    R"({"type":"string","const":"integrate","description":"The work is being brought together with the base."},)"
    R"({"type":"string","const":"review","description":"The change request is open and being ruled on."},)"
    R"({"type":"string","const":"release","description":"What carries the landed change is being released."}],)"
    R"("description":"Which part of a change's life an event belongs to.\n\nFour phases over one change: the work is )"
    R"(made, it is brought together with\nthe base it is going onto, it is proposed and ruled on, and what carries )"
    R"(it\nis released. Stamped by the producer, never derived by a reader: one kind's\nphase is not always a fact )"
    R"(about the kind."})";

TEST(EventSchemas, FilterDocumentByteForByte) {
  json::Value doc = filter_schema_document();
  const std::string text_or_null_head = R"({"type":["string","null"],"description":)";
  EXPECT_EQ(json::to_compact(doc),
            R"({"type":"object","additionalProperties":false,"properties":{)"
            R"("include":{"type":"array","items":{"$ref":"#/$defs/Matcher"},"description":"Matchers an envelope )"
            R"(satisfies one of to pass. Absent or empty admits\nevery envelope, so a filter that only rejects need )"
            R"(name nothing here."},)"
            R"("exclude":{"type":"array","items":{"$ref":"#/$defs/Matcher"},"description":"Matchers that reject. )"
            R"(A match here rejects whatever\n[`include`](Self::include) said, so a broad include beside a narrow\n)"
            R"(exclude is how \"all of this except that\" is written."}},)"
            R"("description":"Which envelopes pass.","title":"Filter",)" +
                kDialect + R"(,"$defs":{"Matcher":{"type":"object","properties":{)" +
                R"("source":{"anyOf":[{"$ref":"#/$defs/Source"},{"type":"null"}],"description":"The producer, by exact equality."},)" +
                R"("kind":)" + text_or_null_head +
                R"("A glob over the kind's kebab-case wire string, where `*` stands for any\nrun of characters )"
                R"(including none and every other character is itself."},)" +
                R"("phase":{"anyOf":[{"$ref":"#/$defs/Phase"},{"type":"null"}],"description":"The phase the envelope was stamped at."},)" +
                R"("run_id":)" + text_or_null_head + R"("The `run_id` label."},)" + R"("node":)" + text_or_null_head +
                R"("The `node` label."},)" + R"("step":)" + text_or_null_head + R"("The `step` label."},)" +
                R"("member":)" + text_or_null_head + R"("The `member` label."},)" + R"("persona":)" + text_or_null_head +
                R"("The `persona` label."}},)" +
                R"("description":"One matcher: every field it names must hold of an envelope, and a field it\ndoes )"
                R"(not name is not consulted."},"Source":)" +
                kSourceDefinition + R"(,"Phase":)" + kPhaseDefinition + "}}");
}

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
  const std::string head = R"("ts":"2026-12-15T05:52:21.123Z","stream":"s","seq":3,"kind":"change-merged")";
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
  EXPECT_TRUE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":10})").value()));
  EXPECT_FALSE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":-1})").value()));
  EXPECT_FALSE(artifact->is_valid(json::parse(R"({"id":"a","kind":"gate-log","bytes":1,"x":1})").value()));
}

}  // namespace
}  // namespace qm::agent
