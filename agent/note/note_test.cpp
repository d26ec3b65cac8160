/*
 * Checks that a note's rules hold whichever way it is built, through the constructors or from
 * JSON, and pins the schema document published for its wire shape. The reading tests compare whole
 * refusal messages, so a change of wording in the record layer shows up here as well. The last
 * test also runs the schema through a validator, which marks where the schema is looser than the
 * reader.
 */
#include <gtest/gtest.h>

#include "agent/note/note.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/jsonschema/validator.h"

namespace qm::agent {
namespace {

// A literal that does not parse fails the test and yields a default value, so the empty result is
// not dereferenced.
json::Value json_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

TEST(Note, TextIsTrimmedAndNeverBlank) {
  // U+3000 is the ideographic space. Trimming ASCII white space alone would leave it in place, and
  // the two notes would not compare equal.
  auto padded = Note::to(Addressee::Worker, " \n the tests pass\u3000");
  auto plain = Note::to(Addressee::Worker, "the tests pass");
  ASSERT_TRUE(padded && plain);
  EXPECT_EQ(padded->text().str(), "the tests pass");
  EXPECT_EQ(*padded, *plain);
  EXPECT_FALSE(padded->criterion().has_value());

  // U+2003 is the em space. Each blank is tried through a constructor and through JSON, since both
  // must refuse it.
  for (std::string_view blank : {"", "  \t\n", "\u2003"}) {
    EXPECT_FALSE(Note::to(Addressee::Both, blank).has_value());
    EXPECT_FALSE(read_note(json::Object{{"addressee", "both"}, {"text", std::string(blank)}}).has_value());
  }
}

TEST(Note, CriterionIsCheckedWhenBound) {
  auto bound = Note::binding(Addressee::Supervisor, "ship it", "  the build is green ");
  ASSERT_TRUE(bound.has_value());
  ASSERT_TRUE(bound->criterion().has_value());
  EXPECT_EQ(bound->criterion()->str(), "the build is green");
  auto blank = Note::binding(Addressee::Supervisor, "ship it", " ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message, "a note's criterion is blank; a criterion names the property the work must have");
  // Here the refusal comes from the criterion's own read, before `Note::create` runs. The
  // identical message shows that the record layer passes the text on without a prefix.
  auto read_blank = read_note(json_of(R"({"addressee":"worker","text":"x","criterion":""})"));
  ASSERT_FALSE(read_blank.has_value());
  EXPECT_EQ(read_blank.error().message, "a note's criterion is blank; a criterion names the property the work must have");
}

TEST(Note, ReadsTheWireShape) {
  // An explicit null and a missing key both mean an unbound note.
  auto with_null = read_note(json_of(R"({"addressee":"both","text":"x","criterion":null})"));
  auto without = read_note(json_of(R"({"addressee":"both","text":"x"})"));
  ASSERT_TRUE(with_null && without);
  EXPECT_EQ(*with_null, *without);
  EXPECT_EQ(*without, *Note::to(Addressee::Both, "x"));

  // Each input breaks one wire rule. The first shows that the addressee has no default on the
  // wire, even though the `NoteWire` member starts as `Both`.
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"text":"x"})", "missing field `addressee`"},
      {R"({"addressee":"judge","text":"x"})",
       "unknown variant `judge`, expected one of `worker`, `supervisor`, `both`"},
      {R"({"addressee":"both"})", "missing field `text`"},
      {R"({"addressee":"both","text":"x","to":"y"})",
       "unknown field `to`, expected one of `addressee`, `text`, `criterion`"},
  };
  for (const auto& [text, message] : refusals) {
    auto note = read_note(json_of(text));
    ASSERT_FALSE(note.has_value()) << text;
    EXPECT_EQ(note.error().message, message) << text;
  }
}

TEST(Note, SchemaDocument) {
  json::Value schema = note_json_schema();
  const json::Object& root = schema.as_object();
  std::vector<std::string> keys;
  for (const json::Member& m : root) keys.push_back(m.key);
  // The comparison covers the order of the keys as well as their presence. There is no
  // `additionalProperties`, although the reader refuses unknown fields, because the record is
  // described with `unstated_extras()`.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "properties", "required", "description", "title", "$schema", "$defs"}));
  EXPECT_EQ(json::to_compact(*root.find("properties")),
            R"({"addressee":{"$ref":"#/$defs/Addressee"},"text":{"type":"string"},)"
            R"("criterion":{"anyOf":[{"$ref":"#/$defs/Criterion"},{"type":"null"}],"default":null}})");
  // `criterion` is described as defaulted, which keeps it out of this list and gives it
  // `"default":null` above.
  EXPECT_EQ(json::to_compact(*root.find("required")), R"(["addressee","text"])");
  EXPECT_EQ(root.find("title")->as_string(), "Note");
  EXPECT_TRUE(root.find("description")->as_string().starts_with(
      "One note: what the worker reads, who it is for, and the property it binds.\n\n"));
  const json::Object& defs = root.find("$defs")->as_object();
  ASSERT_EQ(defs.size(), 2u);
  // Definitions stand in the order in which the properties first refer to them.
  EXPECT_EQ(defs[0].key, "Addressee");
  EXPECT_EQ(defs[1].key, "Criterion");
  EXPECT_EQ(json::to_compact(*defs[0].value.find("oneOf")),
            R"([{"type":"string","const":"worker","description":"An update to the *worker's* task."},)"
            R"({"type":"string","const":"supervisor","description":"An update to the *supervisor's* brief."},)"
            R"({"type":"string","const":"both","description":"Addressed to both parties."}])");

  auto validator = jsonschema::Validator::compile(schema);
  ASSERT_TRUE(validator.has_value()) << validator.error();
  EXPECT_TRUE(validator->is_valid(json_of(R"({"addressee":"both","text":"x"})")));
  // The schema states types and not the blank rule, so this passes the validator while `read_note`
  // would refuse it.
  EXPECT_TRUE(validator->is_valid(json_of(R"({"addressee":"both","text":" ","criterion":""})")));
  EXPECT_FALSE(validator->is_valid(json_of(R"({"text":"x"})")));
  EXPECT_FALSE(validator->is_valid(json_of(R"({"addressee":"judge","text":"x"})")));
}

}  // namespace
}  // namespace qm::agent
