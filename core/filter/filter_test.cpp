/*
 * Checks glob matching and the open-vocabulary filter from YAML text to admission. The filter
 * tests parse text with parse_event_filter, then run the result against Probe envelopes through
 * filter_admits, or compare the refusal message. The ReadEventFilter fixture adds the step before
 * that, taking the text from an inline argument or from a file in a temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/envelope/envelope.h"
#include "core/envelope/open_vocabulary.h"
#include "core/filter/filter_reader.h"
#include "core/filter/glob.h"
#include "core/filter/open_matching.h"

namespace qm::filter {
namespace {

using envelope::OpenVocabulary;
using OpenFilter = Filter<OpenVocabulary>;

TEST(Glob, MatchesWholeKinds) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  // Traced for a*b*c on abbbc: the first star takes nothing, b matches, the second star is widened
  // twice to take bb, and c matches the end. On acb the text runs out with c still unmatched. The
  // ? row shows that it is an ordinary character.
  const Case cases[] = {
      {"*", "", true},
      {"*", "change-merged", true},
      {"", "", true},
      {"", "a", false},
      {"change-merged", "change-merged", true},
      {"change-merged", "change-merged-late", false},
      {"change-*", "change-", true},
      {"change-*", "change-merged", true},
      {"change", "change-merged", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "abbbc", true},
      {"a*b*c", "acb", false},
      {"*-merged", "change-merged", true},
      {"Change-*", "change-merged", false},
      {"a**", "a", true},
      {"a", "*", false},
      {"*", "*", true},
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},  // characters, not bytes
      {"*\xC3\xA9", "t\xC3\xA9", true},
      {"?", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// An open envelope's parts for admission tests.
struct Probe {
  std::string source;
  std::string kind;
  // Must outlive the admission call, since the view points at these values.
  json::Object labels;
};

bool admits(const OpenFilter& f, const Probe& p) {
  return filter_admits(f, p.source, p.kind, envelope::NoDimensions{}, p.labels);
}

// A failed parse is recorded and gives an empty filter, which admits everything, so the checks
// that follow still run but the test fails all the same.
OpenFilter parsed(std::string_view text) {
  auto f = parse_event_filter<OpenVocabulary>(text);
  EXPECT_TRUE(f.has_value()) << text << ": " << (f ? "" : f.error());
  return f ? std::move(*f) : OpenFilter{};
}

TEST(OpenFilter, EmptyFiltersAdmitEverything) {
  const Probe probe{"x", "k", {}};
  // A key with nothing after it reads as an empty list, while an explicit ~ is refused as null in
  // the Refusals test.
  for (std::string_view text : {"", "  \n# nothing\n", "{}", "{include: [], exclude: []}", "include:\nexclude:\n"}) {
    OpenFilter f = parsed(text);
    EXPECT_TRUE(f.include.empty() && f.exclude.empty()) << text;
    EXPECT_TRUE(admits(f, probe)) << text;
  }
}

TEST(OpenFilter, IncludeAndExcludePrecedence) {
  OpenFilter f = parsed("{include: [{kind: 'job-*'}], exclude: [{kind: job-failed}, {source: noisy}]}");
  EXPECT_TRUE(admits(f, {"a", "job-started", {}}));
  EXPECT_FALSE(admits(f, {"a", "job-failed", {}}));  // matched by both: rejected
  EXPECT_FALSE(admits(f, {"noisy", "job-started", {}}));
  // No exclude matcher applies here; it is rejected because include has a matcher and none fits.
  EXPECT_FALSE(admits(f, {"a", "other", {}}));

  OpenFilter only_exclude = parsed("exclude:\n  - kind: job-failed\n");
  // With include empty, whatever exclude does not match passes.
  EXPECT_TRUE(admits(only_exclude, {"a", "other", {}}));
  EXPECT_FALSE(admits(only_exclude, {"a", "job-failed", {}}));

  // An open matcher whose only field is an empty source admits the empty source only.
  OpenFilter empty_source = parsed("{include: [{source: ''}]}");
  // matcher_refusal tests kind and the named values for emptiness but not the source, so this
  // filter passes the check.
  EXPECT_TRUE(admits(empty_source, {"", "k", {}}));
  EXPECT_FALSE(admits(empty_source, {"x", "k", {}}));
}

TEST(OpenFilter, LabelTestsAreTypeSensitive) {
  json::Object integer{{"round", json::Value(1)}};
  json::Object floating{{"round", json::Value(1.0)}};
  json::Object textual{{"round", json::Value("1")}};
  json::Object list{{"round", json::Array{json::Value(1), json::Value(2)}}};
  // The flags follow the order of labels in the loop: integer, floating, textual, list. Each row
  // is true just at its own type, so 1 does not match 1.0 or the text 1.
  const std::pair<std::string, std::array<bool, 4>> cases[] = {
      {"{include: [{round: 1}]}", {true, false, false, false}},
      {"{include: [{round: 1.0}]}", {false, true, false, false}},
      {"{include: [{round: '1'}]}", {false, false, true, false}},
      {"{include: [{round: [1, 2]}]}", {false, false, false, true}},
  };
  for (const auto& [text, expected] : cases) {
    OpenFilter f = parsed(text);
    const json::Object* labels[] = {&integer, &floating, &textual, &list};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(admits(f, {"s", "k", *labels[i]}), expected[i]) << text << " #" << i;
  }
  // 0, false and an empty array are values like any other
  EXPECT_TRUE(parse_event_filter<OpenVocabulary>("{include: [{a: 0}, {b: false}, {c: []}]}").has_value());
}

TEST(OpenFilter, Refusals) {
  const std::string dash = "\u2014";
  // Two kinds of message: refusals from check_filter start with the list and index and quote the
  // matcher, while reading errors start with the unusable prefix. A wrong source or kind is
  // located at its matcher, so column 12 in {include: [{source: 5}]} is the inner brace and not
  // the 5.
  const std::pair<std::string, std::string> cases[] = {
      {"{include: [{}]}",
       "include[0] {}: a matcher naming no field matches every event " + dash + " name at least one of `source`, `kind`"},
      {"{include: [{kind: k}, {round: null}]}",
       "include[1] {\"round\":null}: `round` is empty, and nothing on the stream carries an empty round " + dash +
           " omit the field to leave it unasked"},
      {"{exclude: [{source: s, kind: ' '}]}",
       "exclude[0] {\"source\":\"s\",\"kind\":\" \"}: `kind` is empty, and nothing on the stream carries an empty kind " +
           dash + " omit the field to leave it unasked"},
      {"{include: [{source: 5}]}",
       "the event filter is unusable: include[0]: source: invalid type: integer `5`, expected a string at line 1 column 12"},
      {"{include: [{kind: [a]}]}",
       "the event filter is unusable: include[0]: kind: invalid type: sequence, expected a string at line 1 column 12"},
      {"{includes: []}", "the event filter is unusable: unknown field `includes`, expected `include` or `exclude` at line 1 column 2"},
      {"include: []\ninclude: []\n", "the event filter is unusable: duplicate field `include`"},
      {"{include: 5}", "the event filter is unusable: include: invalid type: integer `5`, expected a sequence at line 1 column 11"},
      {"{include: ~}", "the event filter is unusable: include: invalid type: null, expected a sequence at line 1 column 11"},
      {"{include: [5]}", "the event filter is unusable: include[0]: invalid type: integer `5`, expected a map at line 1 column 12"},
      {"[1]", "the event filter is unusable: invalid type: sequence, expected struct Filter"},
      {"a: 1\n---\nb: 2\n",
       "the event filter is unusable: deserializing from YAML containing more than one document is not supported"},
  };
  for (const auto& [text, message] : cases) {
    auto f = parse_event_filter<OpenVocabulary>(text);
    // Stops at a text that was accepted, because error() may not be called on a result holding a
    // value.
    ASSERT_FALSE(f.has_value()) << text;
    EXPECT_EQ(f.error(), message) << text;
  }
}

TEST(OpenFilter, SourceAndKindAreTakenOutBySwapping) {
  // keys a, source, b, c go on as a, c, b: `c` is reported before `b`
  auto f = parse_event_filter<OpenVocabulary>("{include: [{a: 1, source: s, b: '', c: null}]}");
  ASSERT_FALSE(f.has_value());
  // The quoted matcher has source in front whatever its written place, then the rest in swapped
  // order.
  EXPECT_TRUE(f.error().starts_with("include[0] {\"source\":\"s\",\"a\":1,\"c\":null,\"b\":\"\"}: `c` is empty")) << f.error();
  // a repeated key keeps its first place and its last value
  OpenFilter repeated = parsed("include:\n  - a: 1\n    b: 2\n    a: 3\n");
  ASSERT_EQ(repeated.include.size(), 1u);
  EXPECT_EQ(matcher_json(repeated.include[0]), R"({"a":3,"b":2})");
}

class ReadEventFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is in the path, so tests of this fixture do not share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("qm-filter-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ReadEventFilter, InlineOrFile) {
  // The leading spaces are part of the case: they do not stop the argument from being inline.
  auto inline_form = read_event_filter<OpenVocabulary>("  {include: [{kind: a}]}");
  ASSERT_TRUE(inline_form.has_value()) << inline_form.error();
  EXPECT_EQ(inline_form->include.size(), 1u);

  std::string path = (dir_ / "filter.json").string();
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(path) << R"({"exclude":[{"kind":"b"}]})";
  auto from_file = read_event_filter<OpenVocabulary>(path);
  ASSERT_TRUE(from_file.has_value()) << from_file.error();
  EXPECT_EQ(from_file->exclude.size(), 1u);

  std::string empty = (dir_ / "empty.yaml").string();
  std::ofstream(empty) << "";
  auto from_empty = read_event_filter<OpenVocabulary>(empty);
  // An empty file is a filter without matchers, not an error.
  ASSERT_TRUE(from_empty.has_value()) << from_empty.error();

  std::string missing = (dir_ / "missing.yaml").string();
  EXPECT_EQ(read_event_filter<OpenVocabulary>(missing).error(),
            "cannot read the event filter " + missing + ": No such file or directory");
  // not inline after white space, so a path
  EXPECT_EQ(read_event_filter<OpenVocabulary>("x{}").error(), "cannot read the event filter x{}: No such file or directory");
}

}  // namespace
}  // namespace qm::filter
