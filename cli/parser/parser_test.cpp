// Tests of the generic parser on a small command of its own: typed handles
// give back what was parsed (choices, parse functions, lists, switches,
// environment fallbacks, defaults), relations named by handle, sub-command
// extraction, the broken-invariant stop, and the strict number reader.
#include <gtest/gtest.h>

#include <any>
#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/parser/command.h"
#include "cli/parser/extract.h"
#include "cli/parser/matches.h"
#include "cli/parser/parser.h"
#include "cli/parser/values.h"

namespace qm::cli {
namespace {

// Defines one small tool with a `draw` sub-command and runs it through the same steps as a real
// program: words are parsed into Matches, then the handles take the values out into a Drawn
// record. Tables of words and expected results cover the successes and the refusals. Other tests
// build Matches by hand, to reach states that the parser itself would refuse before extraction.
// The last one checks the number reader alone.
enum class Colour { Red, Green };
// The order must follow Colour, because extraction casts the position in this table to the enum:
// `green` is at 1 and becomes Colour::Green.
constexpr PossibleValue kColours[] = {{"red", "The first"}, {"green", "The second"}};

// A value of the caller's own syntax: "<x>,<y>".
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Both numbers must use up the word. For `1,` the second read starts at the end and fails; for
// `1,2x` it stops before the end and is refused as well.
std::expected<std::any, ValueRefusal> read_point(std::string_view word) {
  Point p;
  const char* end = word.data() + word.size();
  auto x = std::from_chars(word.data(), end, p.x);
  // The end is compared before the character is read, since for `1` the first number uses the
  // whole word.
  if (x.ec == std::errc() && x.ptr != end && *x.ptr == ',') {
    auto y = std::from_chars(x.ptr + 1, end, p.y);
    if (y.ec == std::errc() && y.ptr == end) return std::any(p);
  }
  // The refusal shows the word its own way.
  return std::unexpected(ValueRefusal{"<" + std::string(word) + ">", "it is not two numbers around a comma"});
}

// The expected records below are written by position, so a field added or moved here changes what
// their braces mean.
struct Drawn {
  std::string name;
  std::vector<Point> points;
  Colour colour = Colour::Red;
  bool filled = false;
  std::optional<std::string> tag;
  std::optional<std::uint64_t> width;
  std::vector<std::string> notes;
  friend bool operator==(const Drawn&, const Drawn&) = default;
};

struct Tool {
  Command root{"tool", "A drawing tool"};
  Subcommands<Drawn> verbs;

  Tool() {
    verbs.add(root, "draw", "Draw points", [](Command& c) -> Extractor<Drawn> {
      auto name = c.add(positional<std::string>("name", "NAME", "The drawing").required());
      // Repeatable, so it has to come after `name`: it takes every plain word that remains.
      auto points = c.add(positionals<Point>("points", "POINT", "Where").parsed_by(read_point));
      auto colour = c.add(option<Colour>("colour", "COLOUR", "Ink").values(kColours).with_default("red"));
      auto filled = c.add(switch_arg("filled", "Fill it"));
      // Being raw, it accepts bytes that are not UTF-8, such as `t\xff` below, which the `points`
      // positional refuses.
      auto tag = c.add(option<std::string>("tag", "WORD", "A tag").raw().with_env("TOOL_TAG"));
      auto width = c.add(option<std::uint64_t>("width", "N", "Line width"));
      auto notes = c.add(repeated_option<std::string>("note", "TEXT", "A note. Repeatable"));
      // Named before `width` is given a relation of its own: relations go by handle, in any order.
      c.conflicts(filled, {width});
      c.requires_all(tag, {width});
      // The handles are captured by copy because they are locals of the definition and the
      // extraction runs long after it has returned.
      return [=](Matches& m) -> Extracted<Drawn> {
        RequiredValues required(m);
        Drawn out;
        // Read before `colour` so that, when both are missing, the failure reported is the one for
        // `name`.
        out.name = required.take(name);
        out.points = m.take(points);
        out.colour = required.take(colour);
        out.filled = m.take(filled);
        out.tag = m.take(tag);
        out.width = m.take(width);
        out.notes = m.take(notes);
        // Turns the record into the recorded failure if a required value was missing; until then
        // `out` may hold placeholders.
        return required.finish(std::move(out));
      };
    });
    root.subcommand_required = true;
  }

  std::expected<Drawn, ParseError> parse(std::vector<std::string> words,
                                         std::map<std::string, std::string> env = {}) const {
    // Holds its own copy of the map and answers from it, so the real environment has no influence
    // on the tests.
    EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    auto matches = parse_words(root, words, lookup);
    if (!matches) return std::unexpected(matches.error());
    auto drawn = verbs.extract(*matches);
    // Repacks an extraction failure as a parse error, so callers compare one type whichever step
    // refused.
    if (!drawn) return std::unexpected(ParseError{drawn.error().kind, drawn.error().message});
    return *drawn;
  }
};

TEST(TypedHandles, GiveBackWhatWasParsed) {
  const Tool tool;
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    Drawn expected;
  };
  // The first case shows `colour` falling back to its default, red. The third shows `+3` read as
  // 3. In the last, the typed tag wins because the environment is consulted only for an argument
  // without a value.
  const Case cases[] = {
      {{"draw", "a"}, {}, Drawn{"a", {}, Colour::Red, false, {}, {}, {}}},
      {{"draw", "a", "1,2", "3,4", "--colour", "green", "--filled", "--note", "x", "--note=y"},
       {},
       Drawn{"a", {{1, 2}, {3, 4}}, Colour::Green, true, {}, {}, {"x", "y"}}},
      {{"draw", "a", "--tag", "t\xff", "--width", "+3"}, {}, Drawn{"a", {}, Colour::Red, false, "t\xff", 3, {}}},
      {{"draw", "a", "--width", "1"}, {{"TOOL_TAG", "from-env"}}, Drawn{"a", {}, Colour::Red, false, "from-env", 1, {}}},
      {{"draw", "a", "--width", "1", "--tag", "given"},
       {{"TOOL_TAG", "from-env"}},
       Drawn{"a", {}, Colour::Red, false, "given", 1, {}}},
  };
  for (const Case& c : cases) {
    auto drawn = tool.parse(c.words, c.env);
    ASSERT_TRUE(drawn) << c.words.size() << "\n" << drawn.error().text;
    EXPECT_EQ(*drawn, c.expected) << drawn.error().text;
  }
}

TEST(TypedHandles, RefusalsOfTheValuesAndRelationsTheyDefine) {
  const Tool tool;
  struct Case {
    std::vector<std::string> words;
    ErrorKind kind;
    std::string first_line;
  };
  // The conflict is defined on `filled`, yet the message names `--width` first because it was
  // typed first. For `1,` the angle brackets come from read_point's own way of showing the word,
  // and the byte \xff is shown as the replacement character.
  const Case cases[] = {
      {{"draw", "a", "1,"}, ErrorKind::InvalidValue,
       "error: invalid value '<1,>' for '[POINT]...': it is not two numbers around a comma"},
      {{"draw", "a", "\xff"}, ErrorKind::InvalidValue,
       "error: invalid value '\xef\xbf\xbd' for '[POINT]...': it is not valid UTF-8"},
      {{"draw", "a", "--colour", "blue"}, ErrorKind::InvalidValue, "error: invalid value 'blue' for '--colour <COLOUR>'"},
      {{"draw", "a", "--width", "2", "--filled"}, ErrorKind::ArgumentConflict,
       "error: the argument '--width <N>' cannot be used with '--filled'"},
      {{"draw", "a", "--tag", "t"}, ErrorKind::MissingRequiredArgument,
       "error: the following required arguments were not provided:"},
  };
  for (const Case& c : cases) {
    auto drawn = tool.parse(c.words);
    ASSERT_FALSE(drawn) << c.first_line;
    EXPECT_EQ(drawn.error().kind, c.kind) << drawn.error().text;
    // Compares the first line alone; the checks after the loop look for the lines that follow it
    // in two of the refusals.
    EXPECT_EQ(drawn.error().text.substr(0, drawn.error().text.find('\n')), c.first_line);
  }
  EXPECT_NE(tool.parse({"draw", "a", "--colour", "blue"}).error().text.find("\n  [possible values: red, green]\n"),
            std::string::npos);
  EXPECT_NE(tool.parse({"draw", "a", "--tag", "t"}).error().text.find("\n  --width <N>\n"), std::string::npos);
}

TEST(Subcommands, ExtractTheChosenOneOrRefuse) {
  const Tool tool;
  struct Case {
    std::optional<std::string> chosen;
    ErrorKind kind;
    std::string message;
  };
  // The `draw` case uses empty slots, with no defaults filled in, so `name` and `colour` are both
  // missing and only the first is reported.
  const Case cases[] = {
      {std::nullopt, ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"},
      {"erase", ErrorKind::InvalidSubcommand, "the subcommand 'erase' wasn't recognized"},
      {"draw", ErrorKind::MissingRequiredArgument, "the following required argument was not provided: name"},
  };
  for (const Case& c : cases) {
    Matches m(tool.root);
    // `erase` is given the result of `draw` as a stand-by; its name matches no entry, so those
    // slots are never read.
    if (c.chosen) m.set_subcommand(*c.chosen, Matches(tool.root.subcommands.front()));
    auto drawn = tool.verbs.extract(m);
    ASSERT_FALSE(drawn) << c.message;
    EXPECT_EQ(drawn.error().kind, c.kind);
    EXPECT_EQ(drawn.error().message, c.message);
  }
  Matches none(tool.root);
  auto optional = tool.verbs.extract_chosen(none);
  // The outer check says that extraction did not fail, the inner one that no sub-command was
  // chosen; extract would turn this same state into a refusal.
  ASSERT_TRUE(optional);
  EXPECT_FALSE(*optional);
}

// Two commands share the id `queue` with different kinds, so the first check passes the lookup by
// id and fails on the kind, while `other` fails the lookup itself.
TEST(MatchesDeathTest, AHandleOfAnotherDefinitionStopsTheProgram) {
  Command texts("texts", "");
  const Arg<std::string> text_queue = texts.add(positional<std::string>("queue", "QUEUE", ""));
  Command paths("paths", "");
  const Arg<std::filesystem::path> path_queue = paths.add(option<std::filesystem::path>("queue", "PATH", ""));
  const Arg<std::string> other = paths.add(option<std::string>("other", "X", ""));
  EXPECT_DEATH(
      {
        Matches m(texts);
        m.take(path_queue);
      },
      "Mismatch between definition and access of `queue`. It is defined as text and was read as a path.");
  EXPECT_DEATH(
      {
        Matches m(texts);
        m.take(other);
      },
      "Mismatch between definition and access of `other`. The argument is not defined on this command.");
  // The same handle on its own command reads fine.
  Matches m(texts);
  // Stored directly, without the parser, as the kind of value a text argument is read from.
  m.add("queue", std::string("q"), ValueSource::CommandLine, 0);
  EXPECT_EQ(m.take(text_queue), "q");
  EXPECT_EQ(m.take(text_queue), std::nullopt);  // read once
}

TEST(ParseUnsigned, StrictDecimal) {
  EXPECT_EQ(parse_unsigned("0").value(), 0u);
  EXPECT_EQ(parse_unsigned("+15").value(), 15u);
  EXPECT_EQ(parse_unsigned("010").value(), 10u);
  // The largest 64-bit value, 2^64 - 1, is accepted; the number one above it is among the refused
  // words below.
  EXPECT_EQ(parse_unsigned("18446744073709551615").value(), UINT64_MAX);
  // A single plus sign before the digits is the only decoration accepted: a minus is refused even
  // for zero, and so are spaces, a base prefix and a fraction.
  for (const char* bad : {"", "+", "-1", "-0", "0x10", " 7", "7 ", "1.5", "++1", "18446744073709551616",
                          "99999999999999999999999"})
    EXPECT_FALSE(parse_unsigned(bad)) << bad;
}

}  // namespace
}  // namespace qm::cli
