// The compact tree: strings inline and in blocks, arrays and objects grown
// from the reader's exact blocks, and moves that take a value's own child.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::json {
namespace {

// Lengths around the inline limit, as values and as keys, copied, moved and
// compared; every one reads and writes back the same.
TEST(JsonValue, StringsAroundTheInlineLimitKeepTheirBytes) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, String::kInline - 1, String::kInline, String::kInline + 1,
                        std::size_t{100}}) {
    std::string text(n, 'x');
    if (n) text[n - 1] = '\0';  // bytes, not C strings
    String s(text);
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s, text);
    String copy = s;
    EXPECT_EQ(copy, text);
    String moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());
    copy = moved;  // assigned after being moved from
    EXPECT_EQ(copy, text);
    EXPECT_NE(String(text + "y"), s);

    Object o;
    o.push_back(s, Value(s));
    o.set(text, Value(n));
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].key, text);
    EXPECT_EQ(*o.find(text), Value(n));

    const std::string written = "{" + quote(text) + ":" + quote(text) + "}";
    auto v = parse(written);
    ASSERT_TRUE(v.has_value()) << n;
    EXPECT_EQ(v->as_object()[0].key, text);
    EXPECT_EQ(v->as_object()[0].value.as_string(), text);
    EXPECT_EQ(to_compact(*v), written);
  }
}

// Arrays and objects from the reader hold exactly their items; growing,
// inserting and removing work from there as from an empty one.
TEST(JsonValue, ContainersFromTheReaderGrowAndShrink) {
  auto v = parse(R"({"list":[1,"two",[3]],"a":1,"b":2})");
  ASSERT_TRUE(v.has_value());
  Object& o = v->as_object();
  Array& list = o.find("list")->as_array();
  for (int i = 0; i < 40; ++i) list.push_back(Value(i));
  list.insert(list.begin(), Value("first"));
  list.erase(list.begin() + 2);  // "two"
  list.pop_back();
  EXPECT_EQ(list.size(), 42u);
  EXPECT_EQ(list.front(), Value("first"));
  EXPECT_EQ(list[2], Value(Array{Value(3)}));
  EXPECT_EQ(list.back(), Value(38));

  o.set("c", Value(3));
  o.set("a", Value("one"));
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  o.pop_back();  // "c"
  o.push_back("d", Value(nullptr));
  std::string keys;
  for (const Member& m : o) keys += m.key.str() + ",";
  EXPECT_EQ(keys, "list,a,d,");
  EXPECT_EQ(*o.find("a"), Value("one"));

  Object copy = o;
  EXPECT_EQ(Value(copy), *v);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  copy.push_back("again", Value(true));
  EXPECT_EQ(to_compact(Value(copy)), R"({"again":true})");
}

// Assigning a value one of its own items or members, by move or by copy,
// leaves the item's contents in place of the whole.
TEST(JsonValue, AValueTakesItsOwnChild) {
  auto v = parse(R"({"inner":{"deep":["a long string that lives in a block"]}})");
  ASSERT_TRUE(v.has_value());
  Value copied = *v;
  *v = std::move(*v->as_object().find("inner"));
  EXPECT_EQ(to_compact(*v), R"({"deep":["a long string that lives in a block"]})");
  *v = v->as_object()[0].value;
  EXPECT_EQ(to_compact(*v), R"(["a long string that lives in a block"])");
  *v = std::move(v->as_array()[0]);
  EXPECT_EQ(v->as_string(), "a long string that lives in a block");

  // Moving a container keeps its items where they are.
  Array& deep = copied.as_object()[0].value.as_object()[0].value.as_array();
  const Value* item = &deep[0];
  Value taken(std::move(deep));
  EXPECT_EQ(&taken.as_array()[0], item);
  EXPECT_TRUE(deep.empty());
}

}  // namespace
}  // namespace qm::json
