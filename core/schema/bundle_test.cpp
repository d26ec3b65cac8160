/*
 * Fixes the exact refusal texts of bundle parsing, what an accepted bundle exposes, and the rules
 * for version parsing, ordering and pinning. Most tests are tables walked by a loop, with the
 * input streamed into the failure message. Several refusal cases carry more than one fault on
 * purpose, so they also fix which check runs first.
 */
#include "core/schema/bundle.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::schema {
namespace {

// A bundle text and the reason it must be refused with, without the common prefix that `message()`
// adds.
struct Refusal {
  std::string text;
  std::string why;
};

TEST(Bundle, RefusalsInTheirOrder) {
  // Starts with a space because each case puts the backquoted key in front of it.
  const std::string keys = " is not a key of a bundle; it has `version`, `schemas` and, optionally, `description`";
  // Follows the `schemas[i]` prefix; each case then appends the detail that comes from reading the
  // registry document.
  const std::string not_a_document = R"(: is not a registry document {"id", "schema"}: )";
  // The cases run in the order of the checks. `{"schemas": 1, "extra": 1}` lacks a version and has
  // a bad `schemas`, yet must be refused for `extra`. Near the end, a third element with both a
  // repeated id and a `false` schema must be refused for the schema, because that test precedes
  // the duplicate test.
  const Refusal cases[] = {
      {"", "the document is not JSON: EOF while parsing a value at line 1 column 0"},
      {R"({"version": "8"} x)", "the document is not JSON: trailing characters at line 1 column 18"},
      {"[]", "the document is not a JSON object"},
      {R"({"Version": 8, "version": 1})", "`Version`" + keys},
      {R"({"schemas": 1, "extra": 1})", "`extra`" + keys},
      {R"({"schemas": []})", "version: is missing"},
      {R"({"version": 8, "schemas": []})", "version: is not a string"},
      {R"({"version": "8.1.2.3", "schemas": []})",
       "version: 8.1.2.3 is not a version: one to three dot-separated non-negative integers, e.g. 8, 8.1 or 8.1.2"},
      {R"({"version": "8", "description": 5, "schemas": []})", "description: is not a string"},
      {R"({"version": "8"})", "schemas: is missing"},
      {R"({"version": "8", "schemas": {}})", "schemas: is not an array"},
      {R"({"version": "8", "schemas": []})", "schemas: is empty; a bundle publishes at least one registry document"},
      {R"({"version": "8", "schemas": [{"id": "a.b@1", "schema": true}, {"id": "a.c@1"}]})",
       "schemas[1]" + not_a_document + "missing field `schema`"},
      {R"({"version": "8", "schemas": [5]})",
       "schemas[0]" + not_a_document + "invalid type: integer `5`, expected struct RegistryDocument"},
      {R"({"version": "8", "schemas": [["a.b@1", {}, 3]]})",
       "schemas[0]" + not_a_document + "invalid length 3, expected struct RegistryDocument with 2 elements"},
      {R"({"version": "8", "schemas": [{"id": 5, "schema": {}}]})",
       "schemas[0]" + not_a_document + "invalid type: integer `5`, expected a string"},
      {R"({"version": "8", "schemas": [{"id": "a.b", "schema": {}}]})",
       "schemas[0]" + not_a_document +
           "\"a.b\" is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. "
           "billing.invoice@1"},
      {R"({"version": "8", "schemas": [{"schema": {}, "id": "a.b@1", "title": "x"}]})",
       "schemas[0]" + not_a_document + "unknown field `title`, expected `id` or `schema`"},
      {R"({"version": "8", "schemas": [{"id": "a.b@1", "schema": true}]})",
       "schemas[0].schema: is not a JSON Schema object"},
      {R"({"version": "8", "schemas": [{"id": "a.b@1", "schema": {}}, {"id": "a.c@1", "schema": {}},
          {"id": "a.b@1", "schema": {}}]})",
       "schemas[2].id: `a.b@1` is already declared by schemas[0]; each id appears once in a bundle"},
      {R"({"version": "8", "schemas": [{"id": "a.b@1", "schema": {}}, {"id": "a.c@1", "schema": {}},
          {"id": "a.b@1", "schema": false}]})",
       "schemas[2].schema: is not a JSON Schema object"},
  };
  for (const auto& c : cases) {
    auto bundle = Bundle::parse(c.text);
    // Fatal, since the next line reads the error, which exists only on a refusal.
    ASSERT_FALSE(bundle.has_value()) << c.text;
    EXPECT_EQ(bundle.error().why, c.why) << c.text;
  }
  // The one check of the full message; the loop compares the bare reason.
  EXPECT_EQ(Bundle::parse("[]").error().message(), "not a schema bundle: the document is not a JSON object");
}

TEST(Bundle, ReadsVersionDocumentsAndDescription) {
  // Packs the lenient forms into one input: a null description, a leading zero in the version, a
  // document written as an `[id, schema]` array, and an object with its members swapped.
  auto bundle = Bundle::parse(R"({"description": null, "version": "08.1",
      "schemas": [["b.x@2", {"type": "string"}], {"schema": {}, "id": "a.x@1"}]})");
  ASSERT_TRUE(bundle.has_value()) << bundle.error().message();
  // The text keeps its zero while the parsed part is plain 8.
  EXPECT_EQ(bundle->version().text(), "08.1");
  EXPECT_EQ(bundle->version().part(0), 8u);
  EXPECT_FALSE(bundle->description().has_value());
  ASSERT_EQ(bundle->schemas().size(), 2u);
  // Documents stay in bundle order; `b.x@2` comes first although it would sort after `a.x@1`.
  EXPECT_EQ(bundle->schemas()[0].id.to_string(), "b.x@2");
  EXPECT_EQ(json::to_compact(bundle->schemas()[0].schema), R"({"type":"string"})");
  EXPECT_EQ(bundle->schemas()[1].id.to_string(), "a.x@1");

  auto described = Bundle::parse(R"({"version": "1", "description": "billing", "schemas": [["a.b@1", {}]]})");
  ASSERT_TRUE(described.has_value());
  EXPECT_EQ(described->description(), "billing");
}

TEST(BundleVersion, AcceptsOneToThreeParts) {
  struct Case {
    std::string text;
    std::vector<std::uint64_t> parts;
  };
  // The last entry is the largest unsigned 64-bit value, the upper limit of a part.
  const Case accepted[] = {
      {"8", {8}}, {"8.1", {8, 1}}, {"8.1.2", {8, 1, 2}}, {"08", {8}}, {"8.01", {8, 1}},
      {"18446744073709551615", {18446744073709551615ull}},
  };
  for (const auto& c : accepted) {
    auto v = BundleVersion::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->text(), c.text);
    // Fatal, so the parts are compared only when their number is right; `part` would give 0 for a
    // missing one and could hide the difference.
    ASSERT_EQ(v->part_count(), c.parts.size()) << c.text;
    for (std::size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(v->part(i), c.parts[i]) << c.text;
  }
  // Covers empty pieces at each position, signs, a letter, a fourth part, a leading space, and the
  // first number that no longer fits in 64 bits.
  for (const char* text : {"", "8.", ".8", "8..1", "+8", "-1", "8.a", "8.1.2.3", " 8", "18446744073709551616"}) {
    auto v = BundleVersion::parse(text);
    ASSERT_FALSE(v.has_value()) << text;
    // The error carries the whole input, not just the piece that failed.
    EXPECT_EQ(v.error().text, text);
  }
  EXPECT_EQ(BundleVersion::parse("8.1.2.3").error().message(),
            "8.1.2.3 is not a version: one to three dot-separated non-negative integers, e.g. 8, 8.1 or 8.1.2");
}

// Dereferences the result unchecked, so it is meant only for texts known to parse.
BundleVersion version(std::string_view text) { return *BundleVersion::parse(text); }

TEST(BundleVersion, OrdersByPartsThenCountThenText) {
  // Each neighbour pair exercises a rule: `08` before `8` is decided by text, `8` before `8.0` by
  // part count, and `8.2` before `8.10` by number, where comparing text would reverse them.
  const char* ascending[] = {"7.9.9", "08", "8", "8.0", "8.0.0", "8.1", "8.1.0", "8.2", "8.10", "9"};
  // Stops one short of the end because each step also reads the following element. Checking
  // neighbours is enough for the whole list as long as the order is transitive.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(version(ascending[i]), version(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  EXPECT_EQ(version("8.1"), version("8.1"));
}

TEST(BundleVersion, PinAdmitsVersionsEqualOnItsParts) {
  struct Case {
    const char* pin;
    const char* version;
    bool admits;
  };
  // Absent parts count as 0 on the version's side, so `8.0.0` admits `8` but `8.0.1` does not.
  // Parts beyond the pin's own are ignored, and `08` admits `8` because spelling plays no role
  // here.
  const Case cases[] = {
      {"8", "8", true},       {"8", "8.0", true},     {"8", "8.3.1", true},  {"8", "9", false},
      {"8.1", "8.1", true},   {"8.1", "8.1.4", true}, {"8.1", "8", false},   {"8.0", "8", true},
      {"8", "8.0.0", true},   {"8.0.0", "8", true},   {"8.0.1", "8", false}, {"08", "8", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version(c.pin).admits(version(c.version)), c.admits) << c.pin << " / " << c.version;
}

}  // namespace
}  // namespace qm::schema
