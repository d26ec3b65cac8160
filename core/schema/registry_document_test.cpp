/*
 * Pins down how a registry document is read and written, down to the exact wording of each
 * refusal. The table cases go through the text reader, whose messages carry a line and column, and
 * one case goes through the value reader, whose messages don't. The last test takes the schema
 * id's record codec alone, inside a small struct of its own.
 */
#include "core/schema/registry_document.h"

#include <gtest/gtest.h>

#include "core/schema/schema_id_traits.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/record/record.h"

namespace qm::schema {
namespace {

struct Case {
  std::string text;
  std::string message;
};

// The three texts differ in key order, in form (object or pair) and in spelling of the version,
// yet give the same id and schema.
TEST(RegistryDocument, ReadsObjectOrPairFromText) {
  for (const char* text : {R"({"id": "billing.invoice@1", "schema": {"type": "object"}})",
                           R"({"schema": {"type": "object"}, "id": "billing.invoice@01"})",
                           " [\"billing.invoice@1\", {\"type\": \"object\"}]\n"}) {
    auto document = read_registry_document_text(text);
    ASSERT_TRUE(document.has_value()) << text << ": " << document.error();
    EXPECT_EQ(document->id.to_string(), "billing.invoice@1");
    EXPECT_EQ(json::to_compact(document->schema), R"({"type":"object"})");
  }
}

TEST(RegistryDocument, TextRefusalsCarryTheirPosition) {
  const std::string not_an_id =
      " is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. billing.invoice@1";
  // The column is where the reader stood when it refused: the closing quote of an unknown or
  // repeated key, the closing brace for a missing field, the closing bracket for a wrong length.
  // In the first case `"description"` fills columns 31 to 43, hence 43.
  const Case cases[] = {
      {R"({"id": "a.b@1", "schema": {}, "description": "x"})",
       "unknown field `description`, expected `id` or `schema` at line 1 column 43"},
      {R"({"id": "a.b@1", "id": "a.b@1", "schema": {}})", "duplicate field `id` at line 1 column 20"},
      {R"({"schema": {}})", "missing field `id` at line 1 column 14"},
      {R"({"id": "a.b@1"})", "missing field `schema` at line 1 column 15"},
      {R"({"id": "billing.invoice", "schema": {}})", "\"billing.invoice\"" + not_an_id + " at line 1 column 24"},
      {R"({"id": "billing.invoice\n", "schema": {}})", "\"billing.invoice\\n\"" + not_an_id + " at line 1 column 26"},
      {R"({"id": 5, "schema": {}})", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"(["a.b@1"])", "invalid length 1, expected struct RegistryDocument with 2 elements at line 1 column 9"},
      {R"(["a.b@1", {}, 3])", "invalid length 3, expected struct RegistryDocument with 2 elements at line 1 column 16"},
      {"5", "invalid type: integer `5`, expected struct RegistryDocument at line 1 column 1"},
      {R"({"id": "a.b@1", "schema": {}} x)", "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto document = read_registry_document_text(c.text);
    ASSERT_FALSE(document.has_value()) << c.text;
    EXPECT_EQ(document.error(), c.message) << c.text;
  }
}

// The same kind of fault as in the table, but a parsed value has lost its text, so the message
// ends without a line and column.
TEST(RegistryDocument, ValueRefusalsHaveNoPosition) {
  auto value = json::parse(R"({"schema": {}, "id": "a"})");
  auto document = read_registry_document(*value);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error(),
            "\"a\" is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. "
            "billing.invoice@1");
}

TEST(RegistryDocument, WrittenPrettyWithIdFirst) {
  EXPECT_EQ(write_registry_document_text(*SchemaId::parse("billing.invoice@01"), json::Object{{"type", "object"}}),
            "{\n  \"id\": \"billing.invoice@1\",\n  \"schema\": {\n    \"type\": \"object\"\n  }\n}\n");
}

struct Holder {
  SchemaId schema;
};

auto describe(record::Tag<Holder>) {
  return record::record_type<Holder>("Holder", "", record::field("schema", &Holder::schema));
}

// The version `+3` is accepted and written back as `3`, so a round trip normalises the id rather
// than keeping its spelling.
TEST(SchemaIdCodec, ReadsAStringAndWritesItsTextForm) {
  auto holder = record::read_json_text<Holder>(R"({"schema": 5})");
  ASSERT_FALSE(holder.has_value());
  EXPECT_EQ(holder.error().message(), "invalid type: integer `5`, expected a string at line 1 column 12");
  auto good = record::read_record<Holder>(json::Value(json::Object{{"schema", "a.b@+3"}}));
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(json::to_compact(record::Traits<Holder>::write(*good)), R"({"schema":"a.b@3"})");
}

}  // namespace
}  // namespace qm::schema
