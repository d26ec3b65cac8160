/*
 * Pins the wire format of the resident's JSON lines from both sides: the schema document that
 * describes them and the record types that read and write them. The fixture compiles the document
 * once per test, and the tests run literal lines through that validator or through the record
 * reader, so a drift between schema and types shows up as a failure. The last test checks that the
 * same document is reachable through a schema registry under its published id.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/resident/resident_protocol.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"
#include "platform/record/record.h"

namespace qm::resident {
namespace {

// Holds the compiled schema for the tests that judge whole lines. The test at the end that needs
// only a registry stays outside it.
class ResidentProtocol : public ::testing::Test {
 protected:
  // A document that fails to compile is a fatal failure here, so the test body never runs against
  // an empty validator.
  void SetUp() override {
    auto compiled = jsonschema::Validator::compile(resident_protocol_schema_document());
    ASSERT_TRUE(compiled.has_value()) << compiled.error();
    validator_ = std::move(*compiled);
  }
  // Takes the parsed value unconditionally, so each line handed in must be well-formed JSON; what
  // is judged is its shape, not its syntax.
  bool valid(const std::string& line) const { return validator_->is_valid(json::parse(line).value()); }

  // Optional because a validator comes from `compile`, which can fail; it is filled in SetUp
  // before `valid` is used.
  std::optional<jsonschema::Validator> validator_;
};

TEST_F(ResidentProtocol, LinesValidateAsTheirTypesSay) {
  // Each pair is a line and whether some line type accepts it. For instance `{"id":1}` fails
  // because an id alone completes no type, while `{"id":1,"ok":null}` passes because `ok` is
  // present even though its value is null.
  const std::pair<std::string, bool> cases[] = {
      // Requests: `args` and `input` may be absent, `input` null.
      {R"({"id":1,"verb":"schemaList"})", true},
      {R"({"id":1,"verb":"schemaList","args":{"format":"text"},"input":null})", true},
      {R"({"id":1,"verb":"send","input":"{\"a\":1}"})", true},
      {R"({"id":1,"verb":"schema list"})", false},
      {R"({"id":1,"verb":"schemasPurge"})", false},
      {R"({"id":1,"verb":"schemasFetch"})", true},
      {R"({"id":1,"verb":"send","args":[]})", false},
      // Cancels.
      {R"({"id":1,"cancel":true})", true},
      {R"({"id":1,"cancel":false})", false},
      // Failures: `id` absent or null; `error` required.
      {R"({"error":{"exit":2,"message":"m"}})", true},
      {R"({"id":null,"error":{"exit":2,"message":"m"}})", true},
      {R"({"id":1})", false},
      {R"({"id":1,"error":{"exit":0,"message":"m"}})", false},
      {R"({"id":1,"error":{"exit":3,"message":"m"}})", false},
      {R"({"id":1,"error":{"exit":1,"message":"m"}})", true},
      {R"({"id":1,"error":{"exit":2,"message":"m","output":{"answer":[1]}}})", true},
      {R"({"id":1,"error":{"exit":2,"message":"m","output":null}})", true},
      {R"({"id":1,"error":{"exit":2}})", false},
      {R"({"id":1,"error":{"exit":2,"message":"m","why":"x"}})", false},
      // Answers: `ok` must be present, null counts.
      {R"({"id":1,"ok":null})", true},
      {R"({"id":1,"ok":["a","b"]})", true},
      // Events.
      {R"({"id":1,"event":{"position":3,"record":{}}})", true},
      {R"({"id":1,"event":"3 {}"})", true},
      // One member more than the type declares fails, whatever it is.
      {R"({"id":1,"verb":"send","extra":1})", false},
      {R"({"id":1,"cancel":true,"verb":"send"})", false},
      {R"({"id":1,"ok":1,"event":2})", false},
      {R"({"id":1,"event":2,"note":""})", false},
      // Ids: an unsigned integer.
      {R"({"id":0,"ok":1})", true},
      {R"({"id":-1,"ok":1})", false},
      {R"({"id":1.5,"ok":1})", false},
      {R"({"id":"1","ok":1})", false},
      {R"({"id":-1,"error":{"exit":1,"message":"m"}})", false},
      // Not a line of any type.
      {R"({})", false},
      {R"([])", false},
  };
  // A non-fatal check, so one wrong case doesn't hide the rest; the line is printed to identify
  // it.
  for (const auto& [line, expected] : cases) EXPECT_EQ(valid(line), expected) << line;
}

// The document's shape: the root members in order, the line types as
// references carrying their own descriptions, the definitions in order of
// first reference.
TEST_F(ResidentProtocol, DocumentShape) {
  const json::Value document = resident_protocol_schema_document();
  std::vector<std::string> keys;
  // Keys are collected in the object's own iteration order, so the comparisons here fail on
  // reordering as well as on a missing or added key.
  for (const json::Member& m : document.as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "anyOf", "title", "description", "$defs"}));
  std::vector<std::string> defs;
  for (const json::Member& m : document.as_object().find("$defs")->as_object()) defs.push_back(m.key);
  // A type's nested references come right after it: ResidentVerb, used by the request, precedes
  // ResidentCancel, and ResidentRefusal and ResidentExit follow ResidentFailure.
  EXPECT_EQ(defs, (std::vector<std::string>{"ResidentRequest", "ResidentVerb", "ResidentCancel", "ResidentAnswer",
                                            "ResidentFailure", "ResidentRefusal", "ResidentExit", "ResidentEvent"}));
  // Index 1 is the second alternative, the cancel. The description must sit beside `$ref` in the
  // same object.
  EXPECT_EQ(json::to_compact(document.as_object().find("anyOf")->as_array()[1]),
            R"({"$ref":"#/$defs/ResidentCancel","description":"Client to resident: stop a streaming request."})");
}

// The line types read and write themselves as the document describes them.
TEST_F(ResidentProtocol, LineTypesRoundTrip) {
  // An explicit null `input` must read like an absent one, and the value written back must still
  // satisfy the schema.
  auto request = record::read_json_text<ResidentRequest>(R"({"id":4,"verb":"inboxCarried","input":null})");
  ASSERT_TRUE(request.has_value()) << request.error().display;
  EXPECT_EQ(request->verb, ResidentVerb::InboxCarried);
  EXPECT_TRUE(valid(json::to_compact(record::to_value(*request))));

  // The null id is acceptable; exit 3 is what makes the read fail, matching the schema's verdict
  // on the same exit code above.
  auto refusal = record::read_json_text<ResidentFailure>(R"({"id":null,"error":{"exit":3,"message":"m"}})");
  ASSERT_FALSE(refusal.has_value());
  // `cancel` has the single legal value true, so the reader refuses false just as the schema does.
  auto cancel = record::read_json_text<ResidentCancel>(R"({"id":2,"cancel":false})");
  ASSERT_FALSE(cancel.has_value());
  auto failure = record::read_json_text<ResidentFailure>(R"({"error":{"exit":2,"message":"m"}})");
  ASSERT_TRUE(failure.has_value()) << failure.error().display;
  // An absent id is written as absent, not as null, so the text comes back byte for byte.
  EXPECT_EQ(json::to_compact(record::to_value(*failure)), R"({"error":{"exit":2,"message":"m"}})");
}

// A separate suite name is needed because googletest does not allow TEST and TEST_F to share one
// suite.
TEST(ResidentProtocolRegistration, RegistersUnderItsId) {
  schema::SchemaRegistry registry;
  register_resident_protocol(registry);
  EXPECT_EQ(resident_protocol_schema_id().to_string(), "bus.resident-protocol@1");
  auto outcome = registry.validate(resident_protocol_schema_id(), json::parse(R"({"id":1,"ok":true})").value());
  // The outer result says whether the registry could decide at all; the inner optional holds a
  // violation. Conforming therefore means a present outer value with an empty inner one.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

}  // namespace
}  // namespace qm::resident
