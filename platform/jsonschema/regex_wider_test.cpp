#include "platform/jsonschema/regex_wider.h"
#include "platform/jsonschema/regex_options.h"
#include "platform/jsonschema/regex_translate.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <memory>
#include <optional>

namespace qm::jsonschema {
namespace {

// Syntax PCRE2 reads that the wider reading does not: it gives no reading
// rather than a guess (an option setting could make `a` match `A`, a verb
// change what `\d` means, `\G` or `\K` tie a match to where a search began).
TEST(WiderReading, GivesNoReadingOfSyntaxItDoesNotKnow) {
  const std::string_view unknown[] = {
      "(?i)a",     "(?i:a)",   "(*UCP)\\d", "(?#note)a", "a\\Gb",   "a\\Kb",       "(?|(a)|b)", "(a)(?1)",
      "\\Qa\\E",   "[[:alpha:]]", "\\ca",   "\\o{101}",  "\\x41",   "\\0",         "a{2}{3}",   "(a)\\g{1}",
      "(?(1)a|b)", "(?C1)a",   "a**",       "[\\d-z]",   "[a-c-e]", "(?P=n)",      "\\N",       "\\R",
      "[\\d\\o{101}]", "[\\ca]",
  };
  for (std::string_view translated : unknown) {
    EXPECT_FALSE(match_needs(translated).has_value()) << translated;
    EXPECT_FALSE(wider_pattern(translated, 32).has_value()) << translated;
  }
}

TEST(WiderReading, NeedsWhatEveryMatchHolds) {
  struct Case {
    std::string_view pattern;  // as ECMA-262 writes it
    bool never;
    std::vector<std::string> characters;
  };
  const Case cases[] = {
      {"(?=b)a?b", false, {"b"}},
      {"(b|)a*b(?=)", false, {"b"}},
      {"\\p{L}+@", false, {"@"}},
      {"[^@\\s]+@(?=[a-z])", false, {"@"}},
      {"(\\+|)[+\\d]+?\\d{2}(?!\\d)", false, {}},
      {"ab|b", false, {"b"}},
      {"a|b", false, {}},
      {"a*b?", false, {}},
      {"[x]\u20ac", false, {"\u20ac", "x"}},
      {"(|){31}[]c", true, {}},
      {"a(?!)|b", false, {"b"}},
      {"(?:[]){0}a", false, {"a"}},
      {"(?=[])a", true, {}},
  };
  for (const Case& c : cases) {
    auto translated = translate_ecma_regex(c.pattern);
    ASSERT_TRUE(translated.has_value()) << c.pattern;
    auto needs = match_needs(*translated);
    ASSERT_TRUE(needs.has_value()) << c.pattern;
    EXPECT_EQ(needs->never, c.never) << c.pattern;
    if (!c.never) {
      EXPECT_EQ(needs->characters, c.characters) << c.pattern;
    }
    EXPECT_EQ(wider_pattern(*translated, 32).has_value(), !c.never) << c.pattern;
  }
}

// PCRE2 searching every start, for where a pattern's first match starts.
class Reference {
 public:
  explicit Reference(const std::string& translated) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                          kPatternOptions | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR, &error, &offset, nullptr);
    data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context_, 100'000);
  }
  ~Reference() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  bool ok() const { return code_ && data_ && context_; }
  // Where the first match starts; npos for none; nothing for no verdict.
  std::optional<std::size_t> first_match(std::string_view subject) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data_,
                               context_);
    if (rc == PCRE2_ERROR_NOMATCH) return std::string_view::npos;
    if (rc < 0) return std::nullopt;
    return pcre2_get_ovector_pointer(data_)[0];
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

// One row for each construct the wider reading changes, on a subject where
// reading it narrower would move the first match later or lose it.
TEST(WiderReading, KeepsTheStartOfEachFirstMatch) {
  struct Case {
    std::string_view pattern;
    std::string_view subject;
  };
  const Case cases[] = {
      {"(a|b)\\1c", "aac"},           {"(?<n>x)\\k<n>y", "xxy"},     {"(?=ab)a", "ab"},
      {"a(?!b)\\w", "ac"},            {"(?<=x)y", "xy"},             {"\\by", "x y"},
      {"x\\By", "xy"},                {"\\p{L}\\d", "\u00e91"},      {"[^\\p{L}]x", "1x"},
      {"\\w{40}", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
      {"(?>ab|a)c", "abc"},           {"a*+b", "aab"},               {"^a|b", "ab"},
      {"[^\\s]\\s", "x\u00a0"},       {"\\P{Ll}-", "A-"},            {"\\u{1F600}+x", "\U0001F600x"},
  };
  for (const Case& c : cases) {
    auto translated = translate_ecma_regex(c.pattern);
    ASSERT_TRUE(translated.has_value()) << c.pattern;
    const auto first = Reference(*translated).first_match(c.subject);
    ASSERT_TRUE(first && *first != std::string_view::npos) << c.pattern << " on " << c.subject;
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    for (unsigned largest : {32U, 1U}) {
      auto wider = wider_pattern(*translated, largest);
      ASSERT_TRUE(wider.has_value()) << c.pattern;
      re2::RE2 re(*wider, options);
      ASSERT_TRUE(re.ok()) << *wider;
      re2::StringPiece found;
      ASSERT_TRUE(re.Match(c.subject, 0, c.subject.size(), re2::RE2::UNANCHORED, &found, 1))
          << c.pattern << " widened to " << *wider << " on " << c.subject;
      EXPECT_LE(static_cast<std::size_t>(found.data() - c.subject.data()), *first)
          << c.pattern << " widened to " << *wider << " on " << c.subject;
    }
  }
}

// Over generated patterns of every construct the wider reading knows, and
// subjects of the characters they name: wherever PCRE2 finds a first match,
// each needed character is there and RE2 finds the wider pattern matching
// from that start or before; where a pattern can never match, PCRE2 finds
// none.
TEST(WiderReading, MatchesFromEveryStartThePatternMatchesFrom) {
  const std::string_view atoms[] = {
      "a", "b", "\u00e9", "\u20ac", "-", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", ".", "[ab]", "[^a]", "[a-c\u00e9]",
      "[^\\s]", "[\\d\u20ac]", "[^b\\d]", "\\p{L}", "\\p{Sc}", "\\P{Ll}", "[]", "[^]", "\\u{1F600}", "\\x41", "\\t",
      "(?:ab|a)", "(b|)", "(?<n>a|\u00e9)", "\\1", "\\1", "\\1", "\\k<n>", "(?=a)", "(?!b)", "(?<=a)", "(?<!\\d)", "\\b", "\\B",
      "^", "$", "(?>ab|a)",
  };
  const std::string_view counts[] = {"", "", "", "*", "+", "?", "+?", "*+", "{2}", "{0,2}", "{3,}", "{40}", "{33,34}", "{0}"};
  const std::string_view letters[] = {"a", "b", "c", "A", "1", "-", " ", "\t", "\u00e9", "\u20ac", "\U0001F600", "x"};
  std::uint64_t state = 77;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  int matches = 0;
  for (int round = 0; round < 400; ++round) {
    std::string pattern = next(2) ? "(a|b\u00e9)" : "";  // a group for back references to take
    for (std::size_t k = 0, n = 1 + next(5); k < n; ++k) {
      std::string atom(atoms[next(std::size(atoms))]);
      const bool assertion = atom[0] == '^' || atom[0] == '$' || atom.starts_with("(?=") || atom.starts_with("(?!") ||
                             atom.starts_with("(?<=") || atom.starts_with("(?<!") || atom == "\\b" || atom == "\\B";
      pattern += atom;
      if (!assertion) pattern += counts[next(std::size(counts))];
      if (next(6) == 0) pattern += "|";
    }
    auto translated = translate_ecma_regex(pattern);
    if (!translated) continue;
    const Reference reference(*translated);
    if (!reference.ok()) continue;  // a lookbehind PCRE2 refuses, say
    auto needs = match_needs(*translated);
    ASSERT_TRUE(needs.has_value()) << pattern << " read as " << *translated;
    std::vector<std::unique_ptr<re2::RE2>> wider;
    for (unsigned largest : {32U, 1U}) {
      auto text = wider_pattern(*translated, largest);
      ASSERT_EQ(text.has_value(), !needs->never) << pattern;
      if (!text) continue;
      re2::RE2::Options options;
      options.set_encoding(re2::RE2::Options::EncodingUTF8);
      options.set_log_errors(false);
      options.set_never_capture(true);
      wider.push_back(std::make_unique<re2::RE2>(*text, options));
      ASSERT_TRUE(wider.back()->ok()) << pattern << " widened to " << *text << ": " << wider.back()->error();
    }
    for (int k = 0; k < 40; ++k) {
      std::string subject;
      for (std::size_t j = 0, n = next(10); j < n; ++j) subject += letters[next(std::size(letters))];
      const auto first = reference.first_match(subject);
      if (!first || *first == std::string_view::npos) continue;
      ++matches;
      EXPECT_FALSE(needs->never) << pattern << " on " << subject;
      for (const std::string& c : needs->characters)
        EXPECT_NE(subject.find(c), std::string::npos) << pattern << " needs " << c << " on " << subject;
      for (const auto& re : wider) {
        re2::StringPiece found;
        ASSERT_TRUE(re->Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &found, 1))
            << pattern << " widened to " << re->pattern() << " on " << subject;
        EXPECT_LE(static_cast<std::size_t>(found.data() - subject.data()), *first)
            << pattern << " widened to " << re->pattern() << " on " << subject;
      }
    }
  }
  EXPECT_GT(matches, 1000);
}

}  // namespace
}  // namespace qm::jsonschema
