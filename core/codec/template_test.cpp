// Template syntax, checks, rendering and ask mappings.
#include "core/codec/template.h"

#include <gtest/gtest.h>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qm::codec {
namespace {

// Feeds templates and mappings written as JSON text through parsing, checking, rendering and
// evaluation, and compares what comes back as compact JSON text. That comparison shows types as
// well as values: the number `5` and the string `"5"` differ. `j` builds the inputs and
// dereferences the parse result without a test, so each literal must be valid JSON. The tables put
// an input beside its expected text or message, and a failing row prints its input.
json::Value j(std::string_view text) { return *json::parse(text); }

TEST(Template, ParseFindsPlaceholdersAndRefusesFaults) {
  // `{{b}}` stands for the text `{b}`, so it yields no placeholder; the root word is split off,
  // which leaves the path `x.y`.
  auto ok = parse_template("a {frame.x.y} {{b}} {reply.z}");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (std::vector<Placeholder>{{Placeholder::Root::Frame, "x.y"}, {Placeholder::Root::Reply, "z"}}));

  // `{frame.a}}` closes at its first `}`, so the second one stands alone. `{frame}` lacks the dot
  // that splits root from path, while `{frame.}` has it and fails on the empty path, hence two
  // messages.
  const std::pair<const char*, const char*> faults[] = {
      {"{frame.a}}", "an unescaped `}` has no opening `{`"},
      {"x}", "an unescaped `}` has no opening `{`"},
      {"{frame.a", "an opening `{` has no closing `}`"},
      {"{frame}", "placeholder `{frame}` has no root and path"},
      {"{}", "placeholder `{}` has no root and path"},
      {"{frames.a}", "placeholder `{frames.a}` is not a frame or reply path"},
      {"{frame.}", "placeholder `{frame.}` is not a frame or reply path"},
      {"{frame.a..b}", "placeholder `{frame.a..b}` is not a frame or reply path"},
      {"{Frame.a}", "placeholder `{Frame.a}` is not a frame or reply path"},
  };
  for (const auto& [text, message] : faults) {
    auto r = parse_template(text);
    // error() may only be called when no value is held, so the test ends here otherwise.
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(Template, RenderKeepsTypesOfWholeTextPlaceholders) {
  json::Value frame = j(R"({"n":5,"s":"hi","o":{"b":1,"a":[1,2]},"l":[{"k":1}],"e":""})");
  json::Value reply = j(R"({"x":true})");
  // A placeholder that is the whole text keeps the value's type; with text around it the value is
  // written into a string, an object as compact JSON. `{{{frame.n}}}` reads as `{{`, `{frame.n}`,
  // `}}` and gives `{5}`. `frame.l.k` finds nothing because paths do not enter arrays.
  const std::pair<const char*, const char*> cases[] = {
      {R"("{frame.n}")", "5"},
      {R"("n={frame.n}")", R"("n=5")"},
      {R"("{frame.missing}")", R"("")"},
      {R"("x{frame.missing}y")", R"("xy")"},
      {R"("{{frame.n}}")", R"("{frame.n}")"},
      {R"("{{{frame.n}}}")", R"("{5}")"},
      {R"("o={frame.o}")", R"("o={\"b\":1,\"a\":[1,2]}")"},
      {R"("{frame.o}")", R"({"b":1,"a":[1,2]})"},
      {R"("{frame.l.k}")", R"("")"},
      {R"("s={frame.s}")", R"("s=hi")"},
      {R"({"k":["{frame.s}",null,3,{"r":"{reply.x}"}]})", R"({"k":["hi",null,3,{"r":true}]})"},
  };
  for (const auto& [tmpl, expected] : cases) {
    auto r = render_template(j(tmpl), frame, &reply);
    ASSERT_TRUE(r.has_value()) << tmpl;
    EXPECT_EQ(json::to_compact(*r), expected) << tmpl;
  }
  // Without a reply root, reply placeholders render as nothing.
  EXPECT_EQ(json::to_compact(*render_template(j(R"(["{reply.x}","a{reply.x}b"])"), frame, nullptr)), R"(["","ab"])");
  // Rendering parses each string itself, so a bad template that no check saw still ends in a
  // message.
  EXPECT_EQ(render_template(j(R"({"a":["{frame.n"]})"), frame, nullptr).error(), "an opening `{` has no closing `}`");
}

TEST(Template, ChecksWalkEveryStringAndMapping) {
  EXPECT_EQ(check_template(j(R"({"a":["ok","{reply.x}"]})"), false),
            "a `reply` placeholder is only allowed in an ask response");
  EXPECT_EQ(check_template(j(R"({"a":["ok","{reply.x}"]})"), true), std::nullopt);
  EXPECT_EQ(check_template(j(R"([1,null,{"k":"{frame"}])"), true), "an opening `{` has no closing `}`");

  const std::pair<const char*, const char*> mappings[] = {
      {R"({"v":{"from":"reply.a","default":"{reply.b}"}})", nullptr},
      {R"([{"from":["reply.a","reply.b.c"]}])", nullptr},
      {R"({"from":"reply.a","other":1})", "a mapping has a key other than `from` and `default`"},
      {R"({"from":[]})", "`from` is not a path or non-empty list of paths"},
      {R"({"from":5})", "`from` is not a path or non-empty list of paths"},
      {R"({"from":["reply.a",5]})", "a `from` list contains a non-string path"},
      {R"({"from":"reply."})", "a `from` path is not under `reply`"},
      {R"({"from":"replyx.a"})", "a `from` path is not under `reply`"},
      {R"({"from":"reply.a..b"})", "a `from` path is not under `reply`"},
      {R"({"from":"reply.a","default":"{frame"})", "an opening `{` has no closing `}`"},
  };
  for (const auto& [value, message] : mappings) {
    auto fault = check_mapping(j(value));
    // Null marks a mapping that passes. It is tested first because comparing the fault's text with
    // a null `const char*` is undefined.
    if (!message) EXPECT_EQ(fault, std::nullopt) << value;
    else EXPECT_EQ(fault, message) << value;
  }
}

TEST(Template, ReplyRootAndLookup) {
  json::Value wrapped = j(R"({"reply":{"x":1},"x":2})");
  EXPECT_EQ(json::to_compact(*frame_path_lookup(reply_root(wrapped), "x")), "1");
  json::Value bare = j(R"({"x":2})");
  EXPECT_EQ(json::to_compact(*frame_path_lookup(reply_root(bare), "x")), "2");
  json::Value scalar = j("7");
  EXPECT_EQ(frame_path_lookup(reply_root(scalar), "x"), nullptr);
  EXPECT_EQ(frame_path_lookup(bare, "x."), nullptr);
  EXPECT_EQ(frame_path_lookup(bare, ""), nullptr);
}

TEST(Template, MappingsPickTheFirstFoundValue) {
  json::Value frame = j(R"({"id":"f1"})");
  // An empty string counts as not found, so `a` holding `""` gives way to `b`, while null, 0,
  // false and `{}` count as found. One mapping without a value or default turns the whole result
  // into nothing, even beside an `ok` that could be rendered.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // template, reply root, result ("-" for nothing)
      {R"({"from":["reply.a","reply.b"]})", R"({"a":"","b":0})", "0"},
      {R"({"from":["reply.a","reply.b"]})", R"({"a":null,"b":0})", "null"},
      {R"({"from":"reply.a","default":"none for {frame.id}"})", R"({})", R"("none for f1")"},
      {R"({"from":"reply.a","default":"{reply.c}"})", R"({"c":[1]})", "[1]"},
      {R"({"from":"reply.a"})", R"({})", "-"},
      {R"({"ok":"{frame.id}","v":{"from":"reply.a"}})", R"({})", "-"},
      {R"([{"from":"reply.a"},"x"])", R"({"a":{}})", R"([{},"x"])"},
      {R"({"ok":"{reply.c}","v":{"from":"reply.a"}})", R"({"a":false,"c":3})", R"({"ok":3,"v":false})"},
  };
  for (const auto& [tmpl, root, expected] : cases) {
    json::Value reply = j(root);
    auto r = apply_mapping(j(tmpl), frame, reply);
    ASSERT_TRUE(r.has_value()) << tmpl;
    // Finding nothing is a success that holds an empty optional, so the two layers are tested
    // apart.
    EXPECT_EQ(r->has_value() ? json::to_compact(**r) : "-", expected) << tmpl;
  }
  json::Value reply = j(R"({"a":1})");
  EXPECT_EQ(apply_mapping(j(R"({"from":7})"), frame, reply).error(),
            "an ask response `from` is not a path or list of paths");
  EXPECT_EQ(apply_mapping(j(R"({"from":[true]})"), frame, reply).error(),
            "an ask response `from` list contains a non-string path");
  // Evaluation reads `a` straight from the reply root, although check_mapping demands the `reply`
  // prefix.
  EXPECT_EQ(json::to_compact(**apply_mapping(j(R"({"from":"a"})"), frame, reply)), "1");
}

}  // namespace
}  // namespace qm::codec
