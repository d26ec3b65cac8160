/*
 * Checks what a YAML text becomes, through both reading entries and `plain_scalar_source`. Two
 * tables of texts go through `outcome`, which turns a value or a refusal into one string, so that
 * number kinds, member order and whole messages are compared at once. The `YamlLocated` tests read
 * with `parse_located` instead and compare spans, which `where` writes as `line:column`. The tests
 * share helpers but no state, so they may run in any order.
 */
#include "platform/yaml/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/yaml/location.h"

namespace qm::yaml {
namespace {

// The compact JSON of what `text` reads as, or "error: " and the message.
std::string outcome(const std::string& text) {
  auto v = parse(text);
  // No JSON text starts with the letter `e`, and a string is written in quotes, so a refusal
  // cannot be mistaken for a value.
  return v ? json::to_compact(*v) : "error: " + v.error().message;
}

// Gives `[[[]]]` for 3: the innermost sequence is empty, so the depth is exactly `levels`. The
// count becomes a string length and must not be negative.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Aliases that double at every level: a few lines that would unfold into 2^40 nodes.
std::string doubling_aliases() {
  std::string text = "l0: &l0 [x, x]\n";
  for (int i = 1; i <= 40; ++i) {
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" + std::to_string(i - 1) + ", *l" +
            std::to_string(i - 1) + "]\n";
  }
  return text;
}

// One row of either table. `expected` is compact JSON for a text that reads, and the bare message
// for one that is refused; the refusal test puts "error: " before it.
struct Case {
  std::string text;
  std::string expected;
};

// Compact JSON shows the kind of a number as well as its amount: `1.` must come out as `1.0` and
// `-0` as `0`, while `-1e-400` keeps its sign as `-0.0`. It also shows that members stay in
// document order.
TEST(YamlReader, ReadsValuesAsTheRulesSay) {
  const Case cases[] = {
      // Left empty, `~`/null spellings and a quoted empty text.
      {"a:\nb: ~\nc: \"\"\nd: null\ne: Null\nf: NULL\ng: ''", R"({"a":null,"b":null,"c":"","d":null,"e":null,"f":null,"g":""})"},
      {"---\n", "null"},
      {"# a comment first\n--- x\n...\n", R"("x")"},
      // Booleans of the core schema; the older words stay text.
      {"[true, True, TRUE, false, False, FALSE, yes, no, on, off, tRUE]",
       R"([true,true,true,false,false,false,"yes","no","on","off","tRUE"])"},
      // Integers: unsigned when not negative, negative otherwise, floating point beyond 64 bits.
      {"[0, -0, +5, 007, 18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809]",
       "[0,0,5,7,18446744073709551615,1.8446744073709552e19,-9223372036854775808,-9.223372036854776e18]"},
      {"[0o17, 0x1F, 0x1f, -0x10, +0o7, 0x, 0o8, 0b1, 1_000]", R"([15,31,31,-16,7,"0x","0o8","0b1","1_000"])"},
      // Floats stay floats, whatever their value.
      {"[1.0, .5, 1., 1e3, -.5e1, 2E-2, 1e-400, -1e-400, 0.1.2, 1e, e3]",
       R"([1.0,0.5,1.0,1000.0,-5.0,0.02,0.0,-0.0,"0.1.2","1e","e3"])"},
      // Quoted and block scalars are text.
      {"- '5'\n- \"true\"\n- \"~\"\n- |\n  5\n", R"(["5","true","~","5\n"])"},
      {"a: |\n  one\n  two\nb: >\n  three\n  four\n", R"({"a":"one\ntwo\n","b":"three four\n"})"},
      // Keys are taken as written.
      {"1: a\ntrue: b\n~: c\n1.0: d\n\"x\": e\n.inf: f\n!!str 2: g",
       R"({"1":"a","true":"b","~":"c","1.0":"d","x":"e",".inf":"f","2":"g"})"},
      // A repeated key keeps its first place and its last value.
      {"a: 1\nb: 2\na: 3", R"({"a":3,"b":2})"},
      // Aliases read as if written in place, anchors on any node.
      {"a: &x [1, {b: &y 2}]\nc: *x\nd: *y", R"({"a":[1,{"b":2}],"c":[1,{"b":2}],"d":2})"},
      {"&k key: *k", R"({"key":"key"})"},
      {"a: &x 1\nb: &x 2\nc: *x", R"({"a":1,"b":2,"c":2})"},
      {"a: &e\nb: *e", R"({"a":null,"b":null})"},
      // Tags.
      {"[!!str 1, ! 2, !!int \"12\", !!float 1, !!float 1.5, !!null ~, !!bool true, !!seq [], !!map {}, ! []]",
       R"(["1","2",12,1.0,1.5,null,true,[],{},[]])"},
      {"a: !!str\nb: !!null\n", R"({"a":"","b":null})"},
      // Nesting up to the limit.
      {nested(kMaxDepth), std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')},
  };
  // EXPECT goes on after a mismatch, so one run reports every failing row, each with its text.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

TEST(YamlReader, RefusalsCarryTheirMessageAndLocation) {
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"# only a comment\n\n", "EOF while parsing a value"},
      {"  \n \n", "EOF while parsing a value"},
      {"a: 1\n---\nb: 2\n", "deserializing from YAML containing more than one document is not supported"},
      {"---\n---\n", "deserializing from YAML containing more than one document is not supported"},
      {"a: \xff", "stream did not contain valid UTF-8"},
      {"a: \xc3\x28", "stream did not contain valid UTF-8"},
      {"a: \xed\xa0\x80", "stream did not contain valid UTF-8"},
      // Syntax errors: the problem and where, then the context and where, when elsewhere.
      {"a: [1, 2\n", "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 4"},
      {"key: \"open", "found unexpected end of stream at line 1 column 11, while scanning a quoted scalar at line 1 column 6"},
      {"a:\n  - 1\n - 2", "did not find expected key at line 3 column 2, while parsing a block mapping"},
      {"a: b: c", "mapping values are not allowed in this context at line 1 column 5"},
      {"@x", "found character that cannot start any token, while scanning for the next token"},
      {"a: \x01", "control characters are not allowed at position 3"},
      // A syntax error anywhere wins over a second document.
      {"a: 1\n---\n[", "did not find expected node content at line 4 column 1, while parsing a flow node"},
      // Nesting.
      {nested(kMaxDepth + 1), "recursion limit exceeded at line 1 column 129"},
      {"a: &x " + nested(kMaxDepth - 1) + "\nb: [*x]", "recursion limit exceeded at line 2 column 5"},
      // Aliases.
      {"a: *b", "the alias `*b` names no anchor written before it at line 1 column 4"},
      {"a: &a [1, *a]", "the alias `*a` stands inside the node it names at line 1 column 11"},
      {doubling_aliases(), "the aliases of this document expand to more than 100000 nodes at line 15 column 18"},
      // Keys.
      {"[a]: 1", "a mapping key must be a scalar, and this one is a sequence"},
      {"x: 1\n? {a: 1}\n: 2", "a mapping key must be a scalar, and this one is a mapping at line 2 column 3"},
      {"a: &s [1]\n*s : x", "a mapping key must be a scalar, and this one is a sequence at line 2 column 1"},
      {"a: 1\n!!int x: 2", "\"x\" cannot be read as `!!int` at line 2 column 1"},
      // Numbers a JSON value cannot hold.
      {"a: .inf", "`.inf` is not a finite number, and a JSON value holds only finite numbers at line 1 column 4"},
      {"a: -.Inf", "`-.Inf` is not a finite number, and a JSON value holds only finite numbers at line 1 column 4"},
      {"a: .NaN", "`.NaN` is not a finite number, and a JSON value holds only finite numbers at line 1 column 4"},
      {"a: 1e400", "`1e400` is not a finite number, and a JSON value holds only finite numbers at line 1 column 4"},
      {"a: 0x" + std::string(300, 'f'),
       "`0x" + std::string(300, 'f') + "` is not a finite number, and a JSON value holds only finite numbers at line 1 column 4"},
      // Tags.
      {"a: !!binary eA==",
       "the tag `!!binary` is not supported; the tags read are `!`, `!!str`, `!!null`, `!!bool`, `!!int`, `!!float`, "
       "`!!seq` and `!!map` at line 1 column 4"},
      {"a: !local {}",
       "the tag `!local` is not supported; the tags read are `!`, `!!str`, `!!null`, `!!bool`, `!!int`, `!!float`, "
       "`!!seq` and `!!map` at line 1 column 4"},
      {"a: !!int 1.5", "\"1.5\" cannot be read as `!!int` at line 1 column 4"},
      {"a: !!bool yes", "\"yes\" cannot be read as `!!bool` at line 1 column 4"},
      {"a: !!map [1]", "the tag `!!map` does not fit a sequence at line 1 column 4"},
      {"a: !!seq x", "the tag `!!seq` does not fit a scalar at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), "error: " + c.expected) << c.text;
}

// The JSON reader serves as the reference here, so the expected values need not be written out a
// second time.
TEST(YamlReader, JsonTextsReadAsTheJsonReaderReadsThem) {
  const std::string texts[] = {
      R"({"z": 1, "a": [true, false, null], "m": {"k": "v", "n": -3, "f": 2.5, "e": 1e2}})",
      R"(["\u00e9\/\"\\\t", 18446744073709551615, -9223372036854775808, 0.0, []])",
      "{\n  \"nested\": {\"deeper\": [{\"x\": \"\"}]}\n}\n",
  };
  for (const auto& t : texts) {
    auto from_json = json::parse(t);
    auto from_yaml = parse(t);
    ASSERT_TRUE(from_json.has_value()) << t;
    // The message is evaluated only when the assertion fails, which matters because `error()` may
    // not be called on a result that holds a value.
    ASSERT_TRUE(from_yaml.has_value()) << t << ": " << from_yaml.error().message;
    EXPECT_EQ(json::to_compact(*from_yaml), json::to_compact(*from_json)) << t;
  }
  // The same data as `texts[0]` in block style, with the members in the same order, since the
  // comparison below depends on order.
  auto block = parse("z: 1\na:\n  - true\n  - false\n  - null\nm:\n  k: v\n  n: -3\n  f: 2.5\n  e: 1e2\n");
  ASSERT_TRUE(block.has_value());
  // The loop above has already asserted that `texts[0]` parses, so its result is dereferenced
  // without another check.
  EXPECT_EQ(json::to_compact(*block), json::to_compact(*json::parse(texts[0])));
}

TEST(YamlReader, EmptyTextMayReadAsAnEmptyNode) {
  for (std::string text : {"", "# nothing\n", " \n"}) {
    auto v = parse(text, ReadOptions{.empty_text_is_empty_node = true});
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(v->is_null());
    auto doc = parse_located(text, ReadOptions{.empty_text_is_empty_node = true});
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->root.is_null());
    // The event put in for a missing document is plain with no text and no tag, the condition
    // under which `Composer` sets `left_empty`. A written `~` would be null without the mark.
    EXPECT_TRUE(doc->root_span.left_empty);
  }
}

// The span's begin as line and column.
std::string where(const json::LocatedDocument& doc, const json::Span* span) {
  // A node without a span then shows up as a failed comparison instead of a null dereference.
  if (span == nullptr) return "none";
  Location at = location_at(doc.text, span->begin);
  return std::to_string(at.line) + ":" + std::to_string(at.column) + (span->left_empty ? " empty" : "");
}

TEST(YamlLocated, SpansTellEmptyNullAndEmptyTextApart) {
  // All but `c` read as null, and the spans tell them apart. `a` has nothing written, so its span
  // sits just after the colon, at 1:3. `d` has only an anchor, which moves the begin to 4:4 but
  // still counts as left empty; the tag on `e` does not.
  auto doc = parse_located("a:\nb: ~\nc: \"\"\nd: &n\ne: !!null\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->syntax, json::LocatedDocument::Syntax::Yaml);
  const json::Object& o = doc->root.as_object();
  // The loop below indexes `expected` by member, so a wrong size has to end the test here.
  ASSERT_EQ(o.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"1:3 empty", "1:1"}, {"2:4", "2:1"}, {"3:4", "3:1"}, {"4:4 empty", "4:1"}, {"5:4", "5:1"}};
  for (std::size_t i = 0; i < o.size(); ++i) {
    EXPECT_EQ(where(*doc, doc->span_of(&o[i].value)), expected[i].first) << o[i].key;
    // Key spans are looked up by the address of the member's value, not by the key, so that
    // repeated keys stay distinct.
    EXPECT_EQ(where(*doc, doc->key_span_of(&o[i].value)), expected[i].second) << o[i].key;
  }
  EXPECT_TRUE(o[2].value.is_string());
}

TEST(YamlLocated, KeepsRepeatedKeysAndLocatesEveryNode) {
  auto doc = parse_located("  top:\n    - x\n    - {ü: 1, ü: 2}\n  top: é\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(where(*doc, &doc->root_span), "1:3");
  const json::Object& o = doc->root.as_object();
  // Both `top` members are kept; `parse` would have folded them into one.
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(where(*doc, doc->key_span_of(&o[1].value)), "4:3");
  EXPECT_EQ(where(*doc, doc->span_of(&o[1].value)), "4:8");
  const json::Array& items = o[0].value.as_array();
  EXPECT_EQ(where(*doc, doc->span_of(&o[0].value)), "2:5");
  EXPECT_EQ(where(*doc, doc->span_of(&items[0])), "2:7");
  const json::Object& inner = items[1].as_object();
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(where(*doc, doc->span_of(&items[1])), "3:7");
  // Columns count characters, while `ü` takes two bytes in UTF-8. Counted in bytes, the second key
  // would stand at column 15 and its value at 19.
  EXPECT_EQ(where(*doc, doc->key_span_of(&inner[1].value)), "3:14");
  EXPECT_EQ(where(*doc, doc->span_of(&inner[1].value)), "3:17");
  // A scalar's span covers exactly its text.
  const json::Span* e = doc->span_of(&o[1].value);
  // Spans are byte offsets with an exclusive end, so they cut the two bytes of `é` out of the text
  // directly.
  EXPECT_EQ(doc->text.substr(e->begin, e->end - e->begin), "é");
}

TEST(YamlLocated, AnAliasStandsWhereItIsWritten) {
  auto doc = parse_located("a: &x [1]\nb: *x\n");
  ASSERT_TRUE(doc.has_value());
  const json::Value& b = doc->root.as_object()[1].value;
  EXPECT_EQ(where(*doc, doc->span_of(&b)), "2:4");
  EXPECT_EQ(where(*doc, doc->span_of(&b.as_array()[0])), "1:8");
}

TEST(YamlLocated, PlainScalarSourceGivesTheTextAsWritten) {
  // The span of `&a 1.0` takes in the anchor and that of `!!int\n  12` the tag and a line break,
  // so the source is what follows the last white space. `'7'` and `x` read as text and `*a` stands
  // as an alias, so those three give nothing.
  auto doc = parse_located("[5, !!int 0x1F, true, ~, '7', &a 1.0, *a, x, !!int\n  12,\n]");
  ASSERT_TRUE(doc.has_value());
  const json::Array& a = doc->root.as_array();
  const std::optional<std::string_view> expected[] = {"5", "0x1F", "true", "~", std::nullopt, "1.0",
                                                      std::nullopt, std::nullopt, "12"};
  ASSERT_EQ(a.size(), std::size(expected));
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(plain_scalar_source(*doc, &a[i]), expected[i]) << i;
  auto empty = parse_located("a:");
  ASSERT_TRUE(empty.has_value());
  // A null left empty has no written text to give, unlike the `~` above.
  EXPECT_EQ(plain_scalar_source(*empty, &empty->root.as_object()[0].value), std::nullopt);
}

}  // namespace
}  // namespace qm::yaml
