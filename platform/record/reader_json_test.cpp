// Reading records from JSON text and from plain values: messages, and the
// positions where a streaming reader of the text would have stopped.
#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/record/record.h"

namespace qm::record {
namespace {

// Describes small records and an enum, reads them from JSON, and compares the error text or the
// fields that come back. The describe() overloads give the accepted names and their order, while
// Ident brings its own rule through a Traits specialization. Doc nests the others, so one text can
// reach a refusal at depth. read_json_text works on located text and its errors have positions;
// json::parse followed by read_record has none to give.
enum class Source { Grove, Vane };

// The words are matched exactly, so "Vane" is refused. Besides the bare string, a map with the
// word as its single key and null as its value is taken, as in {"vane":null}.
auto describe(Tag<Source>) {
  return enum_type<Source>("Source", "", word(Source::Grove, "grove"), word(Source::Vane, "vane"));
}

// The initializer of bytes does not make the field optional: an object with only id and kind is
// refused for the missing `bytes`.
struct Ref {
  std::string id;
  std::string kind;
  std::uint64_t bytes = 0;
};

// read_positional also admits the array form, its items taken in the order of the fields here:
// ["r","log",9] gives bytes 9. Two items or four are refused by length.
auto describe(Tag<Ref>) {
  return record_type<Ref>("Ref", "", field("id", &Ref::id), field("kind", &Ref::kind), field("bytes", &Ref::bytes))
      .read_positional();
}

// An id with a rule of its own: it must hold an `@`.
struct Ident {
  std::string text;
};

}  // namespace

// The unnamed namespace is closed around this because a specialization must stand in a namespace
// enclosing its primary template. It must also come before the first use that would instantiate
// Traits for Ident.
template <>
struct Traits<Ident> {
  static Result<Ident> read(const Node& node) {
    Result<std::string> s = Traits<std::string>::read(node);
    if (!s) return std::unexpected(std::move(s.error()));
    // The rule runs only on text already read, so a null or a map keeps the string reader's own
    // message. custom() then places the error after the value, not at it.
    if (s->find('@') == std::string::npos) return std::unexpected(node.custom("`" + *s + "` is not an id"));
    return Ident{*s};
  }
  static json::Value write(const Ident& v) { return json::Value(v.text); }
  static json::Value schema(SchemaGen&) { return json::Object{{"type", "string"}}; }
};

namespace {

// Only id and schema must be present. An absent source or ref stays empty, as does a null one, and
// v and refs fall back to their defaults.
struct Doc {
  Ident id;
  json::Value schema;
  std::optional<Source> source;
  std::uint32_t v = 0;
  std::vector<Ref> refs;
  std::optional<Ref> ref;
};

// This order is both the list shown for an unknown field and the slots of the array form, where
// source is item 2 and v item 3, counted from 0.
auto describe(Tag<Doc>) {
  return record_type<Doc>("Doc", "", field("id", &Doc::id), field("schema", &Doc::schema),
                          field("source", &Doc::source), defaulted("v", &Doc::v, ""),
                          defaulted("refs", &Doc::refs, ""), field("ref", &Doc::ref))
      .read_positional();
}

struct Empty {};
auto describe(Tag<Empty>) { return record_type<Empty>("Empty", ""); }

struct Case {
  const char* text;
  const char* display;
};

TEST(JsonText, RefusalsAreLocatedWhereTheReaderStops) {
  // Columns count bytes read. The refused -1 ends at byte 18, so 18 is reported, but [1] is
  // refused before its bracket, at 16. For Ident, "a" followed by a space and a comma stops at 10,
  // before the comma; with a space and the closing brace it stops at 22, past the brace.
  const Case cases[] = {
      {R"({"id":"a@1","schema":{},"x":2})", "unknown field `x`, expected one of `id`, `schema`, `source`, `v`, `refs`, `ref` at line 1 column 27"},
      {R"({"id":"a@1","id" :"b"})", "duplicate field `id` at line 1 column 17"},
      {R"({"id":"a@1"})", "missing field `schema` at line 1 column 12"},
      {"{\"schema\":1,\n\"v\":2\n}", "missing field `id` at line 3 column 1"},
      {R"({"schema":1,"v":-1,"id":"a@1"})", "invalid value: integer `-1`, expected u32 at line 1 column 18"},
      {R"({"schema":1,"v":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
      {R"({"schema":1,"v":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 19"},
      {R"({"schema":1,"v":[1]})", "invalid type: sequence, expected u32 at line 1 column 16"},
      {R"({"id":{"a":1}})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"(5)", "invalid type: integer `5`, expected struct Doc at line 1 column 1"},
      {R"("x\"y")", "invalid type: string \"x\\\"y\", expected struct Doc at line 1 column 6"},
      {R"(["a@1"])", "invalid length 1, expected struct Doc with 6 elements at line 1 column 7"},
      // A value's own rule: past the value, and past the bracket that closes its holder.
      {R"({"id":"a" ,"schema":1})", "`a` is not an id at line 1 column 10"},
      {R"({"schema":1,"id":"a" })", "`a` is not an id at line 1 column 22"},
      {R"({"schema":1,"source":"Vane"})", "unknown variant `Vane`, expected `grove` or `vane` at line 1 column 27"},
      {R"({"schema":1,"source":{"vane":1}})", "invalid type: integer `1`, expected unit at line 1 column 30"},
      {R"({"schema":1,"source":{"oak":null}})", "unknown variant `oak`, expected `grove` or `vane` at line 1 column 27"},
      {R"({"schema":1,"source":{}})", "invalid value: map, expected map with a single key at line 1 column 21"},
      {R"({"schema":1,"source":true})", "invalid type: boolean `true`, expected string or map at line 1 column 25"},
      {R"({"schema":1,"refs":[{"id":"a","kind":"k"}]})", "missing field `bytes` at line 1 column 41"},
      {R"({"schema":1,"refs":[["a","k",1,2]]})", "invalid length 4, expected fewer elements in array at line 1 column 33"},
      {R"({"schema":1,"refs":[["a","k"]]})", "invalid length 2, expected struct Ref with 3 elements at line 1 column 29"},
      {"{\"schema\":1,\n  \"ref\": {\"id\": \"a\",\n  \"kind\": 5}}", "invalid type: integer `5`, expected a string at line 3 column 11"},
      // Trailing characters count only once the record was read.
      {R"({"id":"a@1","schema":1} x)", "trailing characters at line 1 column 25"},
      {R"({"id":"a@1","zz":1} x)", "unknown field `zz`, expected one of `id`, `schema`, `source`, `v`, `refs`, `ref` at line 1 column 16"},
      {R"({"id":"a@1",)", "EOF while parsing a value at line 1 column 12"},
  };
  for (const Case& c : cases) {
    std::string_view text = c.text;
    auto r = read_json_text<Doc>(text);
    // A fatal check, so that error() is not asked of a read that succeeded; the text names the
    // failing case.
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display, c.display) << text;
  }
}

TEST(JsonText, ErrorPartsAreKept) {
  auto r = read_json_text<Doc>("{\"schema\":1,\n\"v\":true}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, "invalid type: boolean `true`, expected u32");
  EXPECT_EQ(r.error().path, "v");
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_EQ(r.error().column, 8u);
}

TEST(JsonText, ReadsObjectAndArrayForms) {
  auto a = read_json_text<Doc>(R"( {"ref":["r","log",9],"schema":{"type":"string"},"id":"a@1","source":{"vane":null}} )");
  ASSERT_TRUE(a) << a.error().display;
  EXPECT_EQ(a->id.text, "a@1");
  EXPECT_EQ(a->source, Source::Vane);
  ASSERT_TRUE(a->ref);
  EXPECT_EQ(a->ref->bytes, 9u);
  EXPECT_EQ(a->v, 0u);

  // Both optional fields are null here to hold their slots, and an object may stand inside the
  // array form. schema takes any JSON value, even a bare true.
  auto b = read_json_text<Doc>(R"(["a@1",true,null,3,[{"id":"x","kind":"y","bytes":1}],null])");
  ASSERT_TRUE(b) << b.error().display;
  EXPECT_EQ(b->schema, json::Value(true));
  EXPECT_FALSE(b->source);
  EXPECT_EQ(b->v, 3u);
  ASSERT_EQ(b->refs.size(), 1u);
  EXPECT_EQ(b->refs[0].kind, "y");
}

TEST(JsonText, ReadsARecordFromPickedMembers) {
  auto located = locate_json_text(R"({"do":"x","id":"a","kind":"k","bytes":1,"more":2})");
  ASSERT_TRUE(located);
  Node node = Node::root(located->doc);
  // Pointers, not copies: an error's position is looked up with the address of the member's own
  // value. The located document must therefore outlive both node and picked.
  std::vector<const json::Member*> picked;
  for (const json::Member& m : node.value().as_object())
    if (m.key != "do") picked.push_back(&m);
  auto r = read_members<Ref>(node, picked);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "unknown field `more`, expected one of `id`, `kind`, `bytes` at line 1 column 46");
  // `more` is the last member in the text, so dropping it leaves exactly the fields of Ref.
  picked.pop_back();
  r = read_members<Ref>(node, picked);
  ASSERT_TRUE(r) << r.error().display;
  EXPECT_EQ(r->kind, "k");
}

TEST(JsonText, RecordWithoutFields) {
  auto r = read_json_text<Empty>(R"({"a":1})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display, "unknown field `a`, there are no fields at line 1 column 4");
}

// Inside a free JSON value a repeated key is merged, whereas a repeated field of the record itself
// is refused as a duplicate.
TEST(JsonText, AnyValueKeepsTheLastOfRepeatedKeysInTheFirstPlace) {
  auto r = read_json_text<Doc>(R"({"id":"a@1","schema":{"a":1,"b":2,"a":3}})");
  ASSERT_TRUE(r) << r.error().display;
  const json::Object& o = r->schema.as_object();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].key, "a");
  EXPECT_EQ(o[0].value, json::Value(3));
}

// With no document behind the node, finish() returns before adding a position, so line stays 0.
// Numbers are shown from the parsed value: 1e3 appears as 1000.0.
TEST(PlainValue, MessagesCarryNoPosition) {
  const Case cases[] = {
      {R"({"id":"a@1","schema":1,"x":2})", "unknown field `x`, expected one of `id`, `schema`, `source`, `v`, `refs`, `ref`"},
      {R"({"schema":1})", "missing field `id`"},
      {R"({"id":"a","schema":1})", "`a` is not an id"},
      {R"({"id":"a@1","schema":1,"refs":[1]})", "invalid type: integer `1`, expected struct Ref"},
      {R"({"id":"a@1","schema":1,"v":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"([])", "invalid length 0, expected struct Doc with 6 elements"},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    auto r = read_record<Doc>(*v);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().display, c.display) << c.text;
    EXPECT_EQ(r.error().line, 0u);
  }
}

// The path is gathered from the leaf up and joined from the top: "refs", then "[1]" without a dot,
// then ".kind". The second item also lacks bytes, but the wrong type of kind is met first.
TEST(PlainValue, PathNamesTheRefusedNode) {
  auto v = json::parse(R"({"id":"a@1","schema":1,"refs":[{"id":"a","kind":"k","bytes":1},{"id":"b","kind":7}]})");
  ASSERT_TRUE(v);
  auto r = read_record<Doc>(*v);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, "refs[1].kind");
}

}  // namespace
}  // namespace qm::record
