/*
 * Maps short YAML and JSON texts onto a two-level record and compares either the fields read or
 * the exact error text. The two `describe` overloads tie each key to the member it fills. Because
 * `Top` holds a `Transport`, an error inside it carries a path, such as `transport.kind`, before
 * its message. Both tests go through `read_yaml_text<Top>`, so an error can come from the YAML
 * reader or from the record mapping.
 */
#include "platform/record/yaml_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::record {
namespace {

struct Transport {
  std::string kind;
  // Empty both when the key is absent and when its value is null (`~`); the first test reads one
  // text of each kind.
  std::optional<std::string> dir;
};

auto describe(Tag<Transport>) {
  return record_type<Transport>("Transport", "Storage.", field("kind", &Transport::kind, "Kind."),
                                field("dir", &Transport::dir, "Directory."));
}

struct Top {
  // Unsigned, so `-1` is refused as not a u32 rather than wrapped to 4294967295.
  std::uint32_t version = 0;
  Transport transport;
  std::vector<std::string> schemas;
};

// The order of the fields here is the order in which an unknown-field message lists them, so
// reordering them changes the texts expected below.
auto describe(Tag<Top>) {
  return record_type<Top>("Top", "A document.", field("version", &Top::version, "Version."),
                          field("transport", &Top::transport, "Transport."),
                          defaulted("schemas", &Top::schemas, "Links."));
}

TEST(YamlRecord, ReadsRecordsFromYamlAndJsonText) {
  for (std::string text : {"version: 1\ntransport:\n  kind: local\n  dir: ~\nschemas: [a, 'b']\n",
                           R"({"version": 1, "transport": {"kind": "local"}, "schemas": ["a", "b"]})",
                           "base: &t {kind: local}\nversion: 1\ntransport: *t\nschemas: [a, b]"}) {
    auto r = read_yaml_text<Top>(text);
    if (text.starts_with("base")) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().display,
                "unknown field `base`, expected one of `version`, `transport`, `schemas`");
      continue;
    }
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().display;
    EXPECT_EQ(r->version, 1u);
    EXPECT_EQ(r->transport.kind, "local");
    EXPECT_FALSE(r->transport.dir.has_value());
    EXPECT_EQ(r->schemas, (std::vector<std::string>{"a", "b"}));
  }
}

TEST(YamlRecord, RefusalsAreLocatedAtTheirNode) {
  // Lines and columns count from 1. In `schemas: [x, {}]` the bracket is at column 10 and the `{`
  // at column 14; an empty `transport:` is located at column 11, just past its colon.
  const std::pair<std::string, std::string> cases[] = {
      {"version: 1\n", "missing field `transport`"},
      {"transport: {kind: a}\n", "missing field `version`"},
      {"version: 1\ntransport:\n", "transport: missing field `kind` at line 2 column 11"},
      {"version: 1\nqueue: x\n", "unknown field `queue`, expected one of `version`, `transport`, `schemas` at line 2 column 1"},
      // A repeated key is refused at the mapping that holds it.
      {"version: 1\nversion: 2\ntransport: {kind: a}\n", "duplicate field `version`"},
      {"version: 1\ntransport:\n  dir: x\n  kind: a\n  kind: b\n", "transport: duplicate field `kind` at line 3 column 3"},
      {"version: 1\ntransport:\n  ü: é\n  kind: [x]\n", "transport: unknown field `ü`, expected `kind` or `dir` at line 3 column 3"},
      {"version: 1\ntransport:\n  kind: [x]\n", "transport.kind: invalid type: sequence, expected a string at line 3 column 9"},
      {"version: 1\ntransport: {kind: a}\nschemas: [x, {}]\n", "schemas[1]: invalid type: map, expected a string at line 3 column 14"},
      {"version: -1\ntransport: {kind: a}\n", "version: invalid value: integer `-1`, expected u32 at line 1 column 10"},
      // The YAML reader's own refusals pass through unchanged.
      {"version: 1\ntransport: {kind: a\n", "did not find expected ',' or '}' at line 3 column 1, while parsing a flow mapping at line 2 column 12"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& [text, message] : cases) {
    auto r = read_yaml_text<Top>(text);
    // Stops the test here, since `error()` may not be read from a result that holds a value.
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().display, message) << text;
  }
}

}  // namespace
}  // namespace qm::record
