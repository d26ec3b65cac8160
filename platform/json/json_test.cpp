/*
 * Pins down what the JSON reader, writer, pointer lookup and located documents do, seen through
 * their public functions. Refusals are compared as whole messages with line and column, so a
 * change of wording or of the byte counted shows up here. Accepted texts are checked by their
 * kinds and values or by their compact form, so a change in the writer can also fail tests named
 * for the reader. The located tests add byte offsets worked out by hand from the literal texts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/json/located.h"
#include "platform/json/pointer.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::json {
namespace {

struct ErrorCase {
  std::string text;
  std::string message;  // with its position
};

TEST(JsonReader, RefusalsCarryMessageAndPosition) {
  // The column is the number of bytes read on that line when reading stopped. A byte refused on
  // sight counts as read: in `[1,]` the second bracket is at offset 3 and gives column 4. At the
  // end of the text there is no such byte, so `[1` gives column 2 and the empty text column 0.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"truex", "trailing characters at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      // Large by its digits, though its exponent is negative.
      {"1" + std::string(400, '0') + "e-10", "number out of range at line 1 column 405"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // ASSERT leaves the whole test, since error() must not be called on a result that holds a
    // value; the cases after an accepted text are then not run.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(JsonReader, NumbersKeepTheirKind) {
  // 18446744073709551615 is the largest 64-bit unsigned integer; the number one above it fits no
  // integer and is read as a double. 1e-400 lies outside a double's range, but its decimal
  // magnitude is 1 - 400 = -399, not above zero, so it reads as 0.0 instead of being refused.
  auto v = parse("[0, 1, -1, 1.0, 18446744073709551615, -9223372036854775808, 18446744073709551616, 1e-400]");
  ASSERT_TRUE(v.has_value());
  const Array& a = v->as_array();
  EXPECT_TRUE(a[0].is_unsigned());
  EXPECT_TRUE(a[1].is_unsigned());
  EXPECT_TRUE(a[2].is_negative());
  EXPECT_TRUE(a[3].is_float());
  EXPECT_EQ(a[4].as_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(a[5].as_negative(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(a[6].is_float());
  EXPECT_EQ(a[7].as_float(), 0.0);
  EXPECT_FALSE(a[1] == a[3]);  // 1 and 1.0 differ
  // Too small for a double without any exponent: zero, keeping its sign.
  for (const char* sign : {"", "-"}) {
    // The inner parentheses make a std::string first, because two character pointers cannot be
    // added. The first significant digit has index 401 after one whole digit, so the magnitude is
    // 1 - 401 = -400: an underflow.
    auto tiny = parse(sign + ("0." + std::string(400, '0') + "1"));
    ASSERT_TRUE(tiny.has_value()) << tiny.error().message();
    EXPECT_EQ(to_compact(*tiny), std::string(sign) + "0.0");
  }
  auto minus_zero = parse("-0");
  ASSERT_TRUE(minus_zero.has_value());
  EXPECT_EQ(to_compact(*minus_zero), "-0.0");
}

TEST(JsonReader, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto v = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.has_value());
  // The value 3 is moved into the first `a` and the member just read is dropped, which leaves `b`
  // in second place.
  EXPECT_EQ(to_compact(*v), R"({"a":3,"b":2})");
  auto raw = parse(R"({"a":1,"b":2,"a":3})", ParseOptions{.keep_duplicate_keys = true});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->as_object().size(), 3u);
}

TEST(JsonReader, DepthLimitIs128Levels) {
  // The reader counts a level on entering it and refuses once the count reaches the limit, so 127
  // nested arrays pass and the 128th opening bracket is refused, at column 128.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(127)).has_value());
  auto r = parse(nested(128));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded at line 1 column 128");
  // A document that wraps such values in levels of its own raises the limit by as many.
  EXPECT_TRUE(parse(nested(129), {.max_depth = kMaxDepth + 2}).has_value());
  // With the limit at 130 the deepest accepted nesting is 129, the same one-below rule as for the
  // default.
  EXPECT_FALSE(parse(nested(130), {.max_depth = kMaxDepth + 2}).has_value());
}

TEST(JsonReader, EscapesDecode) {
  // The raw literal leaves the escapes for the reader to decode. The surrogate pair gives 0x10000
  // + (0x3D << 10) + 0x200 = 0x1F600, which is four bytes in UTF-8.
  auto v = parse(R"("\u00e9\ud83d\ude00\/\b\f\n\r\t")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->as_string(), "\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t");
}

TEST(JsonWriter, CompactRoundTripKeepsBytes) {
  const std::string texts[] = {
      R"({"z":1,"a":[true,false,null],"m":{"k":"v"}})",
      R"([1.0,0.5,-0.0,1e20,1.5e-7,0.0001,1e-5,1000000000000000.0,1e16,123.456])",
      R"(["\"\\\b\f\n\r\t\u0001\u001f","é/","\u007f"])",
      R"([18446744073709551615,-9223372036854775808,0])",
      R"({})", R"([])", R"("")",
  };
  for (const auto& t : texts) {
    auto v = parse(t);
    ASSERT_TRUE(v.has_value()) << t;
    std::string once = to_compact(*v);
    auto again = parse(once);
    ASSERT_TRUE(again.has_value()) << once;
    EXPECT_EQ(to_compact(*again), once);
    EXPECT_TRUE(*again == *v);
  }
  EXPECT_EQ(to_compact(*parse(R"(["\u007f","é"])")), "[\"\x7f\",\"\xC3\xA9\"]");
  // An exponent makes a number a float even when its value is whole, so 1E2 is written with a
  // fraction.
  EXPECT_EQ(to_compact(*parse("[1E2,1.25e+2,2.5E-1]")), "[100.0,125.0,0.25]");
}

TEST(JsonWriter, PrettyUsesTwoSpaces) {
  auto v = parse(R"({"a":1,"b":[1,{"c":[]}],"d":{}})");
  ASSERT_TRUE(v.has_value());
  // Empty containers stay closed on one line at any depth, and no line break follows the last
  // brace.
  EXPECT_EQ(to_pretty(*v),
            "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    {\n      \"c\": []\n    }\n  ],\n  \"d\": {}\n}");
}

TEST(JsonValue, EqualityIgnoresKeyOrderButNotNumberKind) {
  EXPECT_TRUE(*parse(R"({"a":1,"b":[1,2]})") == *parse(R"({"b":[1,2],"a":1})"));
  EXPECT_FALSE(*parse(R"({"a":1})") == *parse(R"({"a":1.0})"));
  EXPECT_FALSE(*parse(R"([1,2])") == *parse(R"([2,1])"));
  // Every member on the left has its equal on the right, so only the extra member tells the two
  // apart.
  EXPECT_FALSE(*parse(R"({"a":1})") == *parse(R"({"a":1,"b":2})"));
}

TEST(JsonPointer, ResolvesAndEscapes) {
  auto v = parse(R"({"a/b":{"m~n":[10,20]},"":1})");
  ASSERT_TRUE(v.has_value());
  // Compares addresses: the empty pointer gives the root itself, not an equal value.
  EXPECT_EQ(resolve_pointer(*v, ""), &*v);
  ASSERT_NE(resolve_pointer(*v, "/a~1b/m~0n/1"), nullptr);
  EXPECT_EQ(resolve_pointer(*v, "/a~1b/m~0n/1")->as_unsigned(), 20u);
  // A lone slash holds one empty token, so it names the member whose key is empty and not the
  // root.
  EXPECT_EQ(resolve_pointer(*v, "/")->as_unsigned(), 1u);
  // Three ways to find nothing: an index with a leading zero, an index one past the last of two
  // items, and `~2`, which is no escape.
  EXPECT_EQ(resolve_pointer(*v, "/a~1b/m~0n/01"), nullptr);
  EXPECT_EQ(resolve_pointer(*v, "/a~1b/m~0n/2"), nullptr);
  EXPECT_EQ(resolve_pointer(*v, "/x~2"), nullptr);
  std::string p;
  append_pointer_token(p, "a/b");
  append_pointer_token(p, "m~n");
  EXPECT_EQ(p, "/a~1b/m~0n");
}

TEST(JsonLocated, SpansNameNodesAndKeys) {
  auto doc = parse_located("{\"a\": [1, \"x\"],\n \"a\": true}");
  ASSERT_TRUE(doc.has_value());
  const Object& o = doc->root.as_object();
  ASSERT_EQ(o.size(), 2u);  // the repeated key is kept
  const Span* root = doc->span_of(&doc->root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->begin, 0u);
  EXPECT_EQ(root->end, 27u);
  const Value& x = o[0].value.as_array()[1];
  EXPECT_EQ(doc->span_of(&x)->begin, 10u);
  EXPECT_EQ(doc->span_of(&x)->end, 13u);
  const Span* key2 = doc->key_span_of(&o[1].value);
  ASSERT_NE(key2, nullptr);
  // The second line starts at offset 16 and the key ends at offset 20, hence column 4.
  EXPECT_EQ(doc->line_column(key2->end), (std::pair<std::uint32_t, std::uint32_t>{2, 4}));
  // Moving the document keeps every span reachable.
  LocatedDocument moved = std::move(*doc);
  // The root gets a new address, so it is answered from root_span; the nodes below keep theirs,
  // which the maps rely on.
  EXPECT_NE(moved.span_of(&moved.root), nullptr);
  EXPECT_NE(moved.span_of(&moved.root.as_object()[0].value), nullptr);
}

TEST(JsonLocated, PrefixEndsWithItsValue) {
  auto doc = parse_located_prefix(" {\"a\": 1} tail");
  ASSERT_TRUE(doc.has_value());
  // The leading space stays in the text, so offsets still count from the start of what was passed
  // in.
  EXPECT_EQ(doc->text, " {\"a\": 1}");
  EXPECT_EQ(doc->root_span.begin, 1u);
  EXPECT_EQ(doc->root_span.end, 9u);
  EXPECT_EQ(doc->span_of(doc->root.find("a"))->begin, 7u);
  // Only what follows a finished value is ignored; a value cut short is refused as usual.
  auto refused = parse_located_prefix("[1,");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "EOF while parsing a value at line 1 column 3");
}

}  // namespace
}  // namespace qm::json
