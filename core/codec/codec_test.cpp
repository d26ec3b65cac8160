// check_codec_config over codec blocks read from YAML, and Codec::create.
#include "core/codec/codec.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/record/yaml_text.h"

namespace qm::codec {
namespace {

// A codec block with `select: kind` and one entry `order` holding the given bindings.
std::string block(std::string_view bindings, std::string_view select = "kind") {
  // The format string spends its two `{}` on `select` and the bindings; braces inside those
  // arguments, such as `{frame.a`, are copied as they are. `select` stands in single quotes so
  // that an empty path is still a YAML string. The bindings must bring their own six-space indent
  // and final newline to nest under `bindings:`.
  return fmt::format("select: '{}'\nframes:\n  order:\n    schema: shop.order@1\n    bindings:\n{}", select,
                     bindings);
}

// Gives the fault's message, or nullopt when the block passes. `name` must satisfy the codec name
// rule, since the result is dereferenced untested.
std::optional<std::string> check(const std::string& yaml, std::string_view name = "shop") {
  auto config = record::read_yaml_text<CodecConfig>(yaml);
  // A non-fatal expectation, because gtest's fatal ones need a function returning void. A block
  // that can't be read therefore fails the test here, and the text returned next keeps the caller
  // from taking it for a passing block.
  EXPECT_TRUE(config.has_value()) << yaml << (config ? "" : config.error().display);
  if (!config) return "unreadable";
  return check_codec_config(*check_codec_name(name), *config);
}

// Each refused block shows the exact message, including the path to the fault: the entry name,
// then the binding's index counted from 0.
TEST(CheckCodecConfig, RulesInOrderWithTheirMessages) {
  const std::string answer = "      - do: answer\n        response: ok\n";
  // A null message marks a block that must pass.
  const std::pair<std::string, const char*> cases[] = {
      {block(answer), nullptr},
      {block(answer, "a.b"), nullptr},
      {block(answer, "a b.c"), nullptr},
      {block(answer, ""), "codecs.shop.select is not a dot-separated object path"},
      {block(answer, "."), "codecs.shop.select is not a dot-separated object path"},
      {block(answer, "a."), "codecs.shop.select is not a dot-separated object path"},
      {block(answer, ".a"), "codecs.shop.select is not a dot-separated object path"},
      {block(answer, "a..b"), "codecs.shop.select is not a dot-separated object path"},
      {"select: kind\nframes: {}\n", "codecs.shop.frames is empty"},
      {"select: kind\nframes:\n", "codecs.shop.frames is empty"},
      {"select: kind\nframes:\n  order: {schema: shop.order@1, bindings: []}\n",
       "codecs.shop.frames.order.bindings is empty"},
      // The third binding of entry `order`.
      {block(answer + answer + "      - do: answer\n        response: '{frame.a'\n"),
       "codecs.shop.frames.order.bindings[2]: an opening `{` has no closing `}`"},
      {block("      - when: {field: a, equals: null}\n        do: answer\n        response: x\n"), nullptr},
      {block("      - when: {field: 'a.', equals: 1}\n        do: answer\n        response: x\n"),
       "codecs.shop.frames.order.bindings[0].when.field is not a dot-separated object path"},
      {block("      - when: {field: a, equals: [1]}\n        do: answer\n        response: x\n"),
       "codecs.shop.frames.order.bindings[0].when.equals is not a JSON scalar"},
      {block("      - when: {field: a, equals: {b: 1}}\n        do: answer\n        response: x\n"),
       "codecs.shop.frames.order.bindings[0].when.equals is not a JSON scalar"},
      {block("      - do: answer\n        response: '{reply.x}'\n"),
       "codecs.shop.frames.order.bindings[0]: a `reply` placeholder is only allowed in an ask response"},
      {block("      - do: refuse\n        message: 'bad }'\n"),
       "codecs.shop.frames.order.bindings[0]: an unescaped `}` has no opening `{`"},
      {block("      - do: raise\n        record: {a: 1}\n        response: ok\n"), nullptr},
      {block("      - do: raise\n        record: {a: 1}\n        fail: stop\n"), nullptr},
      {block("      - do: raise\n        record: {a: 1}\n"),
       "codecs.shop.frames.order.bindings[0]: raise takes exactly one of `response` and `fail`"},
      {block("      - do: raise\n        record: {a: 1}\n        response: ok\n        fail: stop\n"),
       "codecs.shop.frames.order.bindings[0]: raise takes exactly one of `response` and `fail`"},
      // The record template is checked before the response/fail rule.
      {block("      - do: raise\n        record: '{x}'\n"),
       "codecs.shop.frames.order.bindings[0]: placeholder `{x}` has no root and path"},
      {block("      - do: raise\n        record: {}\n        fail: '{reply.x}'\n"),
       "codecs.shop.frames.order.bindings[0]: a `reply` placeholder is only allowed in an ask response"},
      {block("      - do: ask\n        record: {q: '{frame.q}'}\n        response: {a: '{reply.a}', b: {from: "
             "reply.b, default: '{reply.c}'}}\n        unanswered: none\n"),
       nullptr},
      {block("      - do: ask\n        record: {}\n        response: x\n        unanswered: '{reply.a}'\n"),
       "codecs.shop.frames.order.bindings[0]: a `reply` placeholder is only allowed in an ask response"},
      {block("      - do: ask\n        record: {}\n        response: {v: {from: reply.a, else: 1}}\n        "
             "unanswered: x\n"),
       "codecs.shop.frames.order.bindings[0].response: a mapping has a key other than `from` and `default`"},
  };
  // The YAML is streamed into each failure, as the cases share the same two expectations and would
  // otherwise be hard to tell apart.
  for (const auto& [yaml, message] : cases) {
    std::optional<std::string> fault = check(yaml);
    // The null message needs its own branch: comparing the fault's string with a null `const
    // char*` would be undefined behaviour.
    if (!message) EXPECT_EQ(fault, std::nullopt) << yaml;
    else EXPECT_EQ(fault, message) << yaml;
  }
}

// Both entries are at fault and `zeta` is written first, so the message tells which order was
// followed.
TEST(CheckCodecConfig, EntriesAreCheckedInNameOrder) {
  std::string yaml =
      "select: kind\nframes:\n  zeta:\n    schema: a.b@1\n    bindings: []\n"
      "  alpha:\n    schema: a.b@1\n    bindings: []\n";
  // `frames` is a std::map, so `alpha` comes before `zeta` whatever the order in the YAML.
  EXPECT_EQ(check(yaml), "codecs.shop.frames.alpha.bindings is empty");
}

// The same rules seen through the factory: a passing block yields a codec holding its name and
// configuration, a failing one yields the message.
TEST(Codec, CreateChecksTheBlock) {
  auto good = record::read_yaml_text<CodecConfig>(block("      - do: answer\n        response: ok\n"));
  // Fatal, because the next step dereferences the result.
  ASSERT_TRUE(good.has_value());
  auto codec = Codec::create(*check_codec_name("shop"), *good);
  ASSERT_TRUE(codec.has_value());
  EXPECT_EQ(codec->name().text(), "shop");
  EXPECT_EQ(codec->config().select, "kind");
  // `at` throws if the entry was lost on the way into the codec, which also fails the test.
  ASSERT_EQ(codec->config().frames.at("order").bindings.size(), 1u);

  // Empty `frames` is readable YAML for the record reader; it is the codec's own check that
  // refuses it, so reading must succeed first.
  auto bad = record::read_yaml_text<CodecConfig>("select: kind\nframes: {}\n");
  ASSERT_TRUE(bad.has_value());
  // The name `b` shows up in the message, so the prefix comes from the name passed in, not from
  // the block.
  EXPECT_EQ(Codec::create(*check_codec_name("b"), *bad).error(), "codecs.b.frames is empty");
}

}  // namespace
}  // namespace qm::codec
