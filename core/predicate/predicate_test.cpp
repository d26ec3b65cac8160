/*
 * Checks predicates from their text through to their answers, mostly as tables of cases that pin
 * answers and whole error messages. Two helpers run the reader and then the parser, one from YAML
 * and one from JSON, so a refusal from either stage comes back as a plain string. Field paths are
 * also tested alone, and the last test goes through `read_predicate` with real files in a
 * directory of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/predicate/predicate.h"
#include "core/predicate/read_predicate.h"
#include "platform/json/reader.h"
#include "platform/record/node.h"
#include "platform/yaml/reader.h"

namespace qm::predicate {
namespace {

// A text that does not parse marks the test as failed and yields a default value, so the caller
// goes on. `EXPECT_TRUE` is used because the `ASSERT_` forms return without a value and cannot
// stand in a function that returns one.
json::Value json_of(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// Reads and parses a predicate written in YAML; the error is the message.
std::expected<Predicate, std::string> from_yaml(std::string_view text) {
  // The located parse keeps positions, which is how the reader's refusals can end in a line and
  // column.
  auto doc = yaml::parse_located(text);
  if (!doc) return std::unexpected(doc.error().message);
  auto wire = predicate_wire_from_yaml(record::Node::root(*doc));
  if (!wire) return std::unexpected(wire.error().display);
  return parse_predicate(std::move(*wire));
}

// The same two stages from a plain JSON value. It carries no positions, so the messages expected
// of this form end without a line and column.
std::expected<Predicate, std::string> from_json(std::string_view text) {
  auto wire = predicate_wire_from_value(json_of(text));
  if (!wire) return std::unexpected(wire.error().display);
  return parse_predicate(std::move(*wire));
}

TEST(FieldPath, ParsesKeysAsWritten) {
  // Only the dot divides: the leading blank stays in the first key and the inner blank in the
  // second, and joining the keys gives the text back.
  auto path = FieldPath::parse(" a.b c");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->keys(), (std::vector<std::string>{" a", "b c"}));
  EXPECT_EQ(join_field_path(*path), " a.b c");

  struct Refusal {
    std::string text;
    std::string message;
  };
  const std::string tail = "; a field path is object keys joined by `.`, e.g. reply.completion";
  // A key of white space alone is refused like an empty one, and that covers the wide blank U+3000
  // as well as the tab. The messages show the text quoted, with quotes, tabs and such blanks
  // escaped, so they stay readable.
  const Refusal refusals[] = {
      {"", "\"\" is not a field path: it is empty" + tail},
      {"a..b", "\"a..b\" is not a field path: one of its keys is empty" + tail},
      {"a.", "\"a.\" is not a field path: one of its keys is empty" + tail},
      {"a. ", "\"a. \" is not a field path: one of its keys is empty" + tail},
      {"a.\u3000", "\"a.\\u{3000}\" is not a field path: one of its keys is empty" + tail},
      {"\"q\".\t", "\"\\\"q\\\".\\t\" is not a field path: one of its keys is empty" + tail},
  };
  for (const Refusal& r : refusals) {
    auto refused = FieldPath::parse(r.text);
    ASSERT_FALSE(refused.has_value()) << r.text;
    EXPECT_EQ(refused.error().message(), r.message);
  }
}

// Each predicate, in YAML flow style, against records and the answers.
struct Evaluation {
  // Being YAML, the text decides the type compared: `1` is an integer, `1.0` a float and `'1'` a
  // string.
  std::string predicate;
  std::string record;
  bool holds;
};

TEST(Predicate, Evaluates) {
  // Numbers must agree in kind as well as value, so 1 is not 1.0, though 0.0 equals -0.0. Objects
  // match whatever the order of their members but need all of them; arrays match by position.
  // `items.0` finds a member named `0`, never an array item. `non_empty: null` leaves that key
  // unnamed, so `present` beside it is still the only operator. `all: []` looks at no field, so it
  // holds even on the number 5.
  const Evaluation cases[] = {
      {"{field: a, equals: null}", R"({"a":null})", true},
      {"{field: a, equals: null}", "{}", false},
      {"{field: a, present: false}", R"({"a":null})", true},
      {"{field: a, present: false}", "{}", true},
      {"{field: a, present: true, non_empty: null}", R"({"a":1})", true},
      {"{all: []}", "5", true},
      {"{any: []}", "{}", false},
      {"{not: {any: []}}", "{}", true},
      {"{not: {not: {not: {field: a, present: true}}}}", R"({"a":1})", false},
      {"{not: {not: {not: {field: a, present: true}}}}", "{}", true},
      {"{field: items.0, present: true}", R"({"items":[1]})", false},
      {"{field: items.0, present: true}", R"({"items":{"0":1}})", true},
      {"{field: ' a', present: true}", R"({" a":1})", true},
      {"{field: ' a', present: true}", R"({"a":1})", false},
      {"{field: a, present: true}", R"([{"a":1}])", false},
      {"{field: a, present: false}", R"([{"a":1}])", true},
      {"{field: a.b, equals: 1}", R"({"a":{"b":1}})", true},
      {"{field: a.b, equals: 1}", R"({"a":"b"})", false},
      {"{field: a, equals: 1}", R"({"a":1.0})", false},
      {"{field: a, equals: 1.0}", R"({"a":1.0})", true},
      {"{field: a, equals: 0.0}", R"({"a":-0.0})", true},
      {"{field: a, equals: -3}", R"({"a":-3})", true},
      {"{field: a, equals: '1'}", R"({"a":1})", false},
      {"{field: a, equals: {a: 1, b: 2}}", R"({"a":{"b":2,"a":1}})", true},
      {"{field: a, equals: {a: 1}}", R"({"a":{"b":2,"a":1}})", false},
      {"{field: a, equals: [1, 2]}", R"({"a":[2,1]})", false},
      {"{field: a, equals: [1, 2]}", R"({"a":[1,2]})", true},
      {"{all: [{field: a, present: true}, {field: b, present: true}]}", R"({"a":1,"b":2})", true},
      {"{all: [{field: a, present: true}, {field: b, present: true}]}", R"({"a":1})", false},
      {"{any: [{field: a, present: true}, {field: b, present: true}]}", R"({"b":1})", true},
  };
  for (const Evaluation& c : cases) {
    auto p = from_yaml(c.predicate);
    // Ends the test before `*p` is read, since an expected that holds an error has no value to
    // give. The streamed `p.error()` is evaluated only on failure, when there is an error.
    ASSERT_TRUE(p.has_value()) << c.predicate << ": " << p.error();
    EXPECT_EQ(evaluate_predicate(*p, json_of(c.record)), c.holds) << c.predicate << " on " << c.record;
  }
}

TEST(Predicate, NonEmptyTellsEmptyValuesApart) {
  // The question is whether a value has content, not whether it is true: `false` and `0` count as
  // non-empty, and so does `[0]`, whose one item is 0.
  const std::pair<std::string, bool> values[] = {
      {"false", true}, {"0", true}, {"\"x\"", true}, {"[0]", true}, {R"({"k":1})", true},
      {"null", false}, {"\"\"", false}, {"[]", false}, {"{}", false},
  };
  // The two predicates differ only in what they expect, so they must give opposite answers for
  // each value.
  auto yes = from_yaml("{field: v, non_empty: true}");
  auto no = from_yaml("{field: v, non_empty: false}");
  ASSERT_TRUE(yes && no);
  for (const auto& [value, non_empty] : values) {
    // The value is spliced in as JSON text: `[0]` gives the record `{"v":[0]}`.
    json::Value record = json_of("{\"v\":" + value + "}");
    EXPECT_EQ(evaluate_predicate(*yes, record), non_empty) << value;
    EXPECT_EQ(evaluate_predicate(*no, record), !non_empty) << value;
  }
  // A record without the field answers as one with an empty value does.
  EXPECT_FALSE(evaluate_predicate(*yes, json_of("{}")));
  EXPECT_TRUE(evaluate_predicate(*no, json_of("{}")));
}

// A text and the whole message its refusal must give, shared by the two refusal tests below.
struct Refusal {
  std::string text;
  std::string message;
};

TEST(Predicate, ParseRefusals) {
  const std::string ops = "equals, present, non_empty, all, any and not";
  // These texts are well formed for the reader and are refused by `parse_predicate`, so their
  // messages have no position. In the case with `not: {}` the operators are counted before the
  // inner predicate is parsed, so its own lack of an operator goes unmentioned. In the last case
  // `{all: []}` passes and the refusal comes from inside the `not`, returned without saying how
  // deep it was.
  const Refusal cases[] = {
      {"{}", "a predicate names one of " + ops + ", and this names none"},
      {"{field: a}", "a predicate names one of " + ops + ", and this names none"},
      {"{equals: 1, present: true}", "a predicate names exactly one of " + ops + ", and this names equals and present"},
      {"{present: true, all: [], not: {}}",
       "a predicate names exactly one of " + ops + ", and this names present and all and not"},
      {"{field: a, equals: 1, any: []}", "a predicate names exactly one of " + ops + ", and this names equals and any"},
      {"{present: true}", "`present` tests a field, and this names no `field`"},
      {"{non_empty: false}", "`non_empty` tests a field, and this names no `field`"},
      {"{field: a.b, not: {field: a, present: true}}", "`not` takes no `field`, and this names `a.b`"},
      {"{all: [{present: true}]}", "`present` tests a field, and this names no `field`"},
      {"{any: [{all: []}, {not: {equals: 1}}]}", "`equals` tests a field, and this names no `field`"},
  };
  for (const Refusal& c : cases) {
    auto yaml_form = from_yaml(c.text);
    ASSERT_FALSE(yaml_form.has_value()) << c.text;
    EXPECT_EQ(yaml_form.error(), c.message) << c.text;
  }
}

TEST(Predicate, ReaderRefusals) {
  const std::string keys = "one of `field`, `equals`, `present`, `non_empty`, `all`, `any`, `not`";
  const std::string path_tail = "; a field path is object keys joined by `.`, e.g. reply.completion";
  // These are refused before `parse_predicate` runs. Columns count from 1: in `{field: a, equal:
  // 1}` the unknown key starts at column 12, while for `{field: a, present: 1}` the position is
  // that of the value, column 21, and the key is put in front. A refused path has neither. A
  // sequence is refused here, although the JSON form accepts an array.
  const Refusal yaml_cases[] = {
      {"{field: a, equal: 1}", "unknown field `equal`, expected " + keys + " at line 1 column 12"},
      {"field: a\nfield: b\npresent: true", "duplicate field `field`"},
      {"{field: a, present: 1}", "present: invalid type: integer `1`, expected a boolean at line 1 column 21"},
      {"{field: '', present: true}", "\"\" is not a field path: it is empty" + path_tail},
      {"{field: a..b, present: true}", "\"a..b\" is not a field path: one of its keys is empty" + path_tail},
      {"[1]", "invalid type: sequence, expected struct PredicateWire"},
      {"7", "invalid type: integer `7`, expected struct PredicateWire"},
      {"{field: [a], present: true}", "field: invalid type: sequence, expected a string at line 1 column 9"},
      {"{all: {}}", "all: invalid type: map, expected a sequence at line 1 column 7"},
  };
  for (const Refusal& c : yaml_cases) {
    auto refused = from_yaml(c.text);
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_EQ(refused.error(), c.message) << c.text;
  }
  // The same kinds of refusal without key or position. The array of eight is refused for its
  // length, one more than there are keys, before its items are read.
  const Refusal json_cases[] = {
      {R"({"field":"a","equal":1})", "unknown field `equal`, expected " + keys},
      {R"({"field":5,"present":true})", "invalid type: integer `5`, expected a string"},
      {R"({"field":"a","present":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"([null,1,2,3,4,5,6,7])", "invalid length 8, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct PredicateWire"},
  };
  for (const Refusal& c : json_cases) {
    auto refused = from_json(c.text);
    ASSERT_FALSE(refused.has_value()) << c.text;
    EXPECT_EQ(refused.error(), c.message) << c.text;
  }
}

TEST(Predicate, YamlAndJsonFormsReadAlike) {
  // Each pair spells one predicate in YAML and in JSON.
  const std::pair<std::string, std::string> forms[] = {
      {"field: a.b\nequals: [1, {x: null}]\n", R"({"field":"a.b","equals":[1,{"x":null}]})"},
      {"any:\n  - {field: a, present: true}\n  - not: {field: b, non_empty: true}\n",
       R"({"any":[{"field":"a","present":true},{"not":{"field":"b","non_empty":true}}]})"},
      // the array form takes the keys by position
      {"{field: a, equals: 5}", R"(["a",5])"},
      {"{field: a, equals: ''}", R"(["a",""])"},
  };
  // Each predicate above holds on at least one of these records and fails on at least one, so
  // agreement between the forms is not just one constant answer. The second, for example, fails
  // only on `{"b":"x"}`.
  const char* records[] = {R"({"a":{"b":[1,{"x":null}]}})", R"({"a":5})", R"({"a":""})", R"({"b":"x"})", "{}"};
  for (const auto& [yaml_text, json_text] : forms) {
    auto y = from_yaml(yaml_text);
    auto j = from_json(json_text);
    ASSERT_TRUE(y.has_value()) << yaml_text << ": " << y.error();
    ASSERT_TRUE(j.has_value()) << json_text << ": " << j.error();
    for (const char* r : records)
      EXPECT_EQ(evaluate_predicate(*y, json_of(r)), evaluate_predicate(*j, json_of(r))) << yaml_text << " on " << r;
  }
  // An `equals` of null in the array form names it.
  auto null_equals = from_json(R"(["a",null])");
  // Had null left `equals` unnamed, as it does the other keys, this would be refused for naming no
  // operator.
  ASSERT_TRUE(null_equals.has_value()) << null_equals.error();
  EXPECT_TRUE(evaluate_predicate(*null_equals, json_of(R"({"a":null})")));
}

// Gives a test a directory for its files, made before the body runs and removed afterwards, even
// when an assertion ended the body early.
class ReadPredicate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the directories of two tests in one run apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-predicate-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the full path, ready to be handed to `read_predicate`.
  std::string write(const std::string& name, const std::string& content) {
    std::string path = (dir_ / name).string();
    // Binary mode keeps the bytes as given, line feeds and invalid UTF-8 included. The unnamed
    // stream closes at the end of the statement, so the content is written out before anything
    // reads the file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(ReadPredicate, InlineTextAndFiles) {
  // Blanks before the `{` do not turn the text into a path.
  auto inline_form = read_predicate("  {field: done, equals: true}");
  ASSERT_TRUE(inline_form.has_value()) << inline_form.error();
  EXPECT_TRUE(evaluate_predicate(*inline_form, json_of(R"({"done":true})")));

  std::string file = write("until.yaml", "field: done\npresent: true\n");
  auto from_file = read_predicate(file);
  ASSERT_TRUE(from_file.has_value()) << from_file.error();
  // `present` asks for a value other than null, so 0 satisfies it.
  EXPECT_TRUE(evaluate_predicate(*from_file, json_of(R"({"done":0})")));

  std::string missing = (dir_ / "nope.yaml").string();
  EXPECT_EQ(read_predicate(missing).error(),
            "\"" + missing + "\" is neither inline JSON nor a readable predicate file: No such file or directory");
  EXPECT_EQ(read_predicate("").error(),
            "\"\" is neither inline JSON nor a readable predicate file: No such file or directory");
  // The byte E9 followed by a line feed is not valid UTF-8. The file fails while being read, so it
  // gets the message for unreadable files and not the one for bad predicates.
  std::string latin1 = write("latin1.yaml", "field: \xE9\n");
  EXPECT_EQ(read_predicate(latin1).error(),
            "\"" + latin1 + "\" is neither inline JSON nor a readable predicate file: stream did not contain valid UTF-8");

  std::string two = write("two.yaml", "field: a\npresent: true\n---\nfield: b\npresent: true\n");
  // Either document would do alone; together they are refused. Only the start of the message is
  // pinned, as the YAML reader may add to it.
  EXPECT_TRUE(read_predicate(two).error().starts_with(
      "not a predicate: deserializing from YAML containing more than one document is not supported"))
      << read_predicate(two).error();
  // This refusal comes from the parser and the next from the reader, yet both carry the same
  // prefix.
  EXPECT_EQ(read_predicate("{field: a}").error(),
            "not a predicate: a predicate names one of equals, present, non_empty, all, any and not, and this names none");
  EXPECT_EQ(read_predicate("{field: a, presnt: true}").error(),
            "not a predicate: unknown field `presnt`, expected one of `field`, `equals`, `present`, `non_empty`, "
            "`all`, `any`, `not` at line 1 column 12");
}

}  // namespace
}  // namespace qm::predicate
