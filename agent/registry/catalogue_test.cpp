/*
 * Checks the registry that register_agent_schemas returns: the ids it lists, whether each document
 * compiles, how each one renders, and which sample instances it accepts. Each test builds a
 * registry of its own, so no test relies on another having run first. A document is fetched by id
 * and then compiled directly, rendered for comparison with its golden file, or validated against
 * through the registry. When QM_UPDATE_GOLDEN is set, the golden comparison writes those files
 * instead of reading them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/registry/catalogue.h"
#include "agent/registry/test_support.h"
#include "core/schema/render.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"

namespace qm::agent {
namespace {

// The expected result of ids(), sorted by name and then by version. It is not registration order:
// agent.event-envelope@1 stands before @2 here, while kEnvelopeSchemaVersions lists 2 first. Whole
// vectors are compared, so a new document needs an entry at its sorted place, and a missing, extra
// or misplaced id fails the test.
const std::vector<std::string> kCatalogueIds = {
    "agent.artifact-ref@1",    "agent.command-outcome@1", "agent.event-envelope@1", "agent.event-envelope@2",
    "agent.event-filter@1",    "agent.labels@1",          "agent.note@1",           "agent.planner-surface@1",
    "agent.queued-commands@1", "agent.queued-reply@1",    "agent.reply-envelope@2", "agent.reply-envelope@3",
    "quillmere.transport-hello@1", "quillmere.transport-reply@1", "quillmere.transport-request@1",
};

// The twelve agent documents and the transport plugin protocol's three.
TEST(AgentCatalogue, HoldsEveryAgentDocumentInIdOrder) {
  std::vector<std::string> ids;
  for (const schema::SchemaId& id : register_agent_schemas().ids()) ids.push_back(id.to_string());
  EXPECT_EQ(ids, kCatalogueIds);
}

// Built-ins compile when first used; each must compile, or that first use
// would stop the program.
TEST(AgentCatalogue, EveryDocumentCompiles) {
  const schema::SchemaRegistry registry = register_agent_schemas();
  for (const schema::SchemaId& id : registry.ids()) {
    // Compiled here directly and not through registry.validate, so a document that does not
    // compile comes back as an error that can be reported with its id, and the loop goes on to the
    // next one.
    auto compiled = jsonschema::Validator::compile(registry.get(id)->document);
    EXPECT_TRUE(compiled.has_value()) << id.to_string() << ": " << (compiled ? "" : compiled.error());
  }
}

// `schema gen --lang json` of each document, against the reviewed golden
// file. QM_UPDATE_GOLDEN=1 rewrites the files instead (review the diff).
TEST(AgentCatalogue, DocumentsEqualTheirGoldenFiles) {
  const schema::SchemaRegistry registry = register_agent_schemas();
  // Only the presence of the variable counts, not its value: QM_UPDATE_GOLDEN=0 rewrites the files
  // too.
  const bool update = std::getenv("QM_UPDATE_GOLDEN") != nullptr;
  for (const schema::SchemaId& id : registry.ids()) {
    auto rendered = schema::render_schema(schema::SchemaLang::Json, id, registry.get(id)->document);
    // Ends the test at the first document that cannot be rendered, before the result is read or
    // written over a golden file.
    ASSERT_TRUE(rendered.has_value());
    if (update) {
      // Binary mode keeps the line breaks exactly as rendered, which matters because text_of reads
      // the files back in binary and compares bytes. An updating run then skips the comparison for
      // this document.
      std::ofstream(golden::path_of(id.to_string()), std::ios::binary) << *rendered;
      continue;
    }
    EXPECT_EQ(*rendered, golden::text_of(id.to_string())) << id.to_string();
  }
}

// The committed texts are the pretty form of what is registered.
TEST(AgentCatalogue, CommittedReplyEnvelopeTextsArePrettyJson) {
  const schema::SchemaRegistry registry = register_agent_schemas();
  for (std::uint32_t version : kReplyEnvelopeSchemaVersions) {
    const std::string_view text = committed_reply_envelope_text(version);
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.has_value());
    // Parsing and printing again must give the same bytes, so the committed text cannot drift in
    // indent or spacing. The line break is added by hand because to_pretty ends without one and
    // the committed text has one.
    EXPECT_EQ(json::to_pretty(*parsed) + "\n", text);
    // Ties the text to the registry: a registered document that differs from the committed text
    // fails here, even when that text is well formed.
    EXPECT_EQ(json::to_pretty(registry.get(reply_envelope_schema_id(version))->document) + "\n", text);
  }
}

// Looks at the keys under `$defs`, which are part of the document's text. A key with either prefix
// would mean that a nullable or array wrapper was given a definition of its own.
TEST(AgentCatalogue, NoDefinitionIsNamedAfterAWrapper) {
  const schema::SchemaRegistry registry = register_agent_schemas();
  for (const schema::SchemaId& id : registry.ids()) {
    const json::Value* defs = registry.get(id)->document.as_object().find("$defs");
    // A document without shared definitions has no `$defs` key and has nothing to check.
    if (defs == nullptr) continue;
    for (const json::Member& m : defs->as_object()) {
      EXPECT_FALSE(m.key.starts_with("Nullable_")) << id.to_string() << ": " << m.key;
      EXPECT_FALSE(m.key.starts_with("Array_of_")) << id.to_string() << ": " << m.key;
    }
  }
}

// One sample: the JSON text `instance`, checked against the document named `id`, and whether it
// must be accepted.
struct Validity {
  const char* id;
  const char* instance;
  bool valid;
};

TEST(AgentCatalogue, DocumentsAcceptWhatTheirReadersAccept) {
  const schema::SchemaRegistry registry = register_agent_schemas();
  // Many samples are near twins that differ in one point, so a failure shows which rule moved. For
  // agent.planner-surface@1, a correlation of "c-1" passes and "-c" does not; a null `workstream`
  // passes while a null `abandoned` is refused, so null does not stand for an absent key
  // everywhere. When adding a refused sample, keep the rest of it valid, or it may be refused for
  // another reason.
  const Validity cases[] = {
      // The committed reply envelopes: a command takes any further key.
      {"agent.reply-envelope@2", R"({"version":2,"commands":[{"op":"settle","landing":"x"}]})", true},
      {"agent.reply-envelope@2", R"({"version":3,"commands":[{"op":"settle","landing":"x"}]})", false},
      {"agent.reply-envelope@3", R"({"version":3,"commands":[{"op":"settle","landing":"x"}]})", true},
      {"agent.reply-envelope@2", R"({"completion":true})", true},
      {"agent.reply-envelope@3", R"({"completion":true})", true},
      {"agent.reply-envelope@2", R"({"completion":true,"verdict":"x"})", false},
      {"agent.reply-envelope@3", R"({"completion":true,"verdict":"x"})", false},
      {"agent.reply-envelope@2", R"({"version":2,"commands":[{"landing":"x"}]})", false},
      {"agent.reply-envelope@3", R"({"version":3,"commands":[{"landing":"x"}]})", false},
      {"agent.reply-envelope@3", R"({"version":3,"commands":[{"op":"settle","landing":7}]})", false},
      // The event envelope versions differ in the const of `v` only.
      {"agent.event-envelope@1",
       R"({"v":2,"ts":"2026-01-01T00:00:00.000Z","stream":"s","seq":0,"source":"sluice","kind":"k"})", false},
      {"agent.event-envelope@2",
       R"({"v":2,"ts":"2026-01-01T00:00:00.000Z","stream":"s","seq":0,"source":"sluice","kind":"k"})", true},
      {"agent.labels@1", R"({"run_id":"r","round":2,"anything":[1]})", true},
      {"agent.labels@1", R"({"round":"2"})", false},
      // The note, by its wire shape.
      {"agent.note@1", R"({"addressee":"both","text":"x"})", true},
      {"agent.note@1", R"({"text":"x"})", false},
      {"agent.note@1", R"({"addressee":"judge","text":"x"})", false},
      {"agent.note@1", R"({"addressee":"worker","text":" ","criterion":null})", true},
      // Planner-channel records accept the queues' bookkeeping keys.
      {"agent.planner-surface@1",
       R"({"id":0,"kind":"k","message":"m","source":"check-in","blocking":true,"queued_at":5,"event":"queued"})", true},
      {"agent.planner-surface@1",
       R"({"id":0,"kind":"k","message":"m","source":"s","blocking":true,"queued_at":5,"workstream":null,)"
       R"("asker":null,"correlation":"c-1"})",
       true},
      {"agent.planner-surface@1",
       R"({"id":0,"kind":"k","message":"m","source":"s","blocking":true,"queued_at":5,"correlation":"-c"})", false},
      {"agent.planner-surface@1", R"({"id":0,"kind":"k","message":"m","source":"s","blocking":true})", false},
      {"agent.planner-surface@1",
       R"({"id":0,"kind":"k","message":"m","source":"s","blocking":true,"queued_at":5,"abandoned":null})", false},
      {"agent.queued-reply@1", R"({"id":0,"reply":{},"at":1})", true},
      {"agent.queued-reply@1", R"({"id":0,"reply":{"version":null,"author":"planner","commands":[1]},"at":1})", true},
      {"agent.queued-reply@1", R"({"id":0,"reply":{"author":null},"at":1})", false},
      {"agent.queued-reply@1", R"({"id":0,"reply":{"verdict":true},"at":1})", false},
      {"agent.queued-reply@1", R"({"id":0,"reply":{},"at":1,"correlation":"c-1","event":"queued"})", true},
      {"agent.queued-commands@1", R"({"id":3,"commands":[{"op":"drop"}]})", true},
      {"agent.queued-commands@1", R"({"id":3,"author":"planner"})", false},
      {"agent.queued-commands@1", R"({"id":3,"author":5,"commands":[]})", false},
      {"agent.command-outcome@1", R"({"id":7,"applied":false,"reason":null})", true},
      {"agent.command-outcome@1",
       R"({"id":7,"applied":false,"results":[{"index":0,"op":"drop","outcome":"validated","reason":"x"}]})", true},
      {"agent.command-outcome@1",
       R"({"id":7,"applied":false,"results":[{"index":0,"op":"drop","outcome":"skipped"}]})", false},
      {"agent.command-outcome@1", R"({"id":-1,"applied":true})", false},
  };
  for (const Validity& c : cases) {
    auto id = schema::SchemaId::parse(c.id);
    ASSERT_TRUE(id.has_value()) << c.id;
    auto outcome = registry.validate(*id, json::parse(c.instance).value());
    ASSERT_TRUE(outcome.has_value()) << c.id;
    // The result has two layers. The outer one, asserted above, says that validation could run;
    // the inner one holds a value only when the instance was refused, hence the negation. For
    // {"id":-1,"applied":true} the inner value is present, so the left side is false and equals
    // `valid`.
    EXPECT_EQ(!outcome->has_value(), c.valid) << c.id << " " << c.instance;
  }
}

}  // namespace
}  // namespace qm::agent
