#include "platform/jsonschema/regex_wider.h"
#include "platform/jsonschema/regex_options.h"
#include "platform/jsonschema/regex_translate.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <limits>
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
      "\\Qa\\E",   "[[:alpha:]]", "\\ca",   "\\o{101}",  "\\x41",   "\\0",         "a{2}{3}",   "(a)\\g1",
      "(?(1)a|b)", "(?C1)a",   "a**",       "[\\d-z]",   "[a-c-e]", "(?P=n)",      "\\N",       "\\R",
      "[\\d\\o{101}]", "[\\ca]", "(a)\\g{-1}", "(?<n>a)\\g{n}", "(a)\\g{1", "(a)\\g{}",
      // Of conditionals, only `(?(N)..)` and `(?(<name>)..)` with one branch
      // are read: the translation writes no other.
      "(?(R)a)",   "(?(R1)a)", "(?(DEFINE)(a))", "(?(+1)a)(b)", "(?(?=a)b)", "(?('n')a)(?<n>b)", "(?(n)a)(?<n>b)",
      "(?(1)a|b|c)(d)", "(a)(?(1)a",
      // Nor atomic groups and possessive counts, which the translation refuses.
      "(?>ab|a)c", "a*+b", "a{2}+",
  };
  for (std::string_view translated : unknown) {
    EXPECT_FALSE(match_needs(translated).has_value()) << translated;
    EXPECT_FALSE(wider_pattern(translated, 32).has_value()) << translated;
  }
}

struct NeedsCase {
  std::string_view pattern;
  bool never;
  std::vector<std::string> characters;
  std::size_t least_length;  // looked at, like `characters`, only where the pattern can match
};

void expect_needs(std::string_view translated, const NeedsCase& c) {
  auto needs = match_needs(translated);
  ASSERT_TRUE(needs.has_value()) << c.pattern;
  EXPECT_EQ(needs->never, c.never) << c.pattern;
  if (!c.never) {
    EXPECT_EQ(needs->characters, c.characters) << c.pattern;
    EXPECT_EQ(needs->least_length, c.least_length) << c.pattern;
  }
  EXPECT_EQ(wider_pattern(translated, 32).has_value(), !c.never) << c.pattern;
}

constexpr std::size_t kLongest = std::numeric_limits<std::size_t>::max();

TEST(WiderReading, NeedsWhatEveryMatchHolds) {
  const NeedsCase cases[] = {  // as ECMA-262 writes them
      {"(?=b)a?b", false, {"b"}, 1},
      {"(b|)a*b(?=)", false, {"b"}, 1},
      {"\\p{L}+@", false, {"@"}, 2},
      {"[^@\\s]+@(?=[a-z])", false, {"@"}, 2},
      {"(\\+|)[+\\d]+?\\d{2}(?!\\d)", false, {}, 3},
      {"ab|b", false, {"b"}, 1},
      {"a|b", false, {}, 1},
      {"a*b?", false, {}, 0},
      {"[x]\u20ac", false, {"\u20ac", "x"}, 2},
      {"(|){31}[]c", true, {}, 0},
      {"a(?!)|b", false, {"b"}, 1},
      {"(?:[]){0}a", false, {"a"}, 1},
      {"(?=[])a", true, {}, 0},
      // A positive lookaround's body matches in the subject; a negative
      // one's need not, nor one that may be repeated no times.
      {"\\d+(?=%)", false, {"%"}, 1},
      {"\\w+(?=:)", false, {":"}, 1},
      {"(?<=@)x", false, {"@", "x"}, 1},
      {"(?!x)a", false, {"a"}, 1},
      {"(?<!x)a", false, {"a"}, 1},
      {"(?!(?=%)x)a", false, {"a"}, 1},
      {"(?=%(?!x))a", false, {"%", "a"}, 1},
      {"(?=%){0,}a", false, {"a"}, 1},
      {"(?=%){1,}a", false, {"%", "a"}, 1},
      {"(?:(?=%)|b)a", false, {"a"}, 1},
      {"(?<=[])a", true, {}, 0},
      {"(?![])a", false, {"a"}, 1},
      // Least lengths: counts multiply (up to the largest length), an
      // alternation takes its shortest branch that can match, and what
      // consumes nothing counts nothing.
      {"(a|a)*[bc]{50}(?=)", false, {}, 50},
      {"(?:(?:ab){3}c?){2,5}", false, {"a", "b"}, 12},
      {"(?:(?:(?:(?:a{65535}){65535}){65535}){65535}){65535}", false, {"a"}, kLongest},
      {"abc|de|fgh", false, {}, 2},
      {"a(?!)|bcd", false, {"b", "c", "d"}, 3},
      {"[]|abc", false, {"a", "b", "c"}, 3},
      {"(ab)\\1{3}c", false, {"a", "b", "c"}, 3},
      {"(?<n>ab)\\k<n>+", false, {"a", "b"}, 2},
      {"(?<$>ab)\\k<$>x", false, {"a", "b", "x"}, 3},
      {"(ab)\\10", false, {"\x08", "a", "b"}, 3},  // no tenth group: octal
      // Counts past PCRE2's largest, written as blocks of counts.
      {"a{100000}b", false, {"a", "b"}, 100001},
      {"\\d{70000,}x{0,200000}", false, {}, 70000},
      {"(ab)\\1{0,70000}c", false, {"a", "b", "c"}, 3},
      {"^\\ba\\B(?<=a)(?!b)$", false, {"a"}, 1},
      {"[^]\\s\\p{L}.", false, {}, 4},
  };
  for (const NeedsCase& c : cases) {
    auto translated = translate_ecma_regex(c.pattern);
    ASSERT_TRUE(translated.has_value()) << c.pattern;
    expect_needs(*translated, c);
  }
}

// The conditional group the translation writes around a repeated back
// reference, `(?(1)\1{2})` for `\1{2}` (PCRE2's JIT misreads the bare one),
// holds when the group has not taken part: it needs nothing, and consumes
// nothing.
TEST(WiderReading, NeedsNothingOfAConditionalGroup) {
  const NeedsCase cases[] = {  // as the translation writes them
      {"(a)(?(1)\\1{2})b", false, {"a", "b"}, 2},
      {"(?<n>a)(?(<n>)\\k<n>+?)b", false, {"a", "b"}, 2},
      {"(a)?b(?(1)x)", false, {"b"}, 1},
      {"(a)?b(?(1)(?=x)y{3})", false, {"b"}, 1},
      {"(a)?(?(1)(?!))b", false, {"b"}, 1},
  };
  for (const NeedsCase& c : cases) expect_needs(c.pattern, c);
}

// Where a match starts and ends (bytes); `start` is npos for none.
struct Found {
  std::size_t start = std::string_view::npos;
  std::size_t end = 0;
};

// PCRE2 searching every start, for where a pattern's first match lies.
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
  // The first match; nothing for no verdict.
  std::optional<Found> first_match(std::string_view subject) const {
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data_,
                               context_);
    if (rc == PCRE2_ERROR_NOMATCH) return Found{};
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* span = pcre2_get_ovector_pointer(data_);
    return Found{span[0], span[1]};
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

// RE2 finds the wider pattern of `translated` matching in `subject` from
// where PCRE2 finds its first match, or before.
void expect_first_start_kept(std::string_view pattern, const std::string& translated, std::string_view subject) {
  const auto first = Reference(translated).first_match(subject);
  ASSERT_TRUE(first && first->start != std::string_view::npos) << pattern << " on " << subject;
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  for (unsigned largest : {32U, 1U}) {
    auto wider = wider_pattern(translated, largest);
    ASSERT_TRUE(wider.has_value()) << pattern;
    re2::RE2 re(*wider, options);
    ASSERT_TRUE(re.ok()) << *wider;
    re2::StringPiece found;
    ASSERT_TRUE(re.Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &found, 1))
        << pattern << " widened to " << *wider << " on " << subject;
    EXPECT_LE(static_cast<std::size_t>(found.data() - subject.data()), first->start)
        << pattern << " widened to " << *wider << " on " << subject;
  }
}

struct FirstMatchCase {
  std::string_view pattern;
  std::string_view subject;
};

// One row for each construct the wider reading changes, on a subject where
// reading it narrower would move the first match later or lose it.
TEST(WiderReading, KeepsTheStartOfEachFirstMatch) {
  const FirstMatchCase cases[] = {
      {"(a|b)\\1c", "aac"},           {"(?<n>x)\\k<n>y", "xxy"},     {"(?=ab)a", "ab"},
      {"a(?!b)\\w", "ac"},            {"(?<=x)y", "xy"},             {"\\by", "x y"},
      {"x\\By", "xy"},                {"\\p{L}\\d", "\u00e91"},      {"[^\\p{L}]x", "1x"},
      {"\\w{40}", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")},
      {"^a|b", "ab"},
      {"[^\\s]\\s", "x\u00a0"},       {"\\P{Ll}-", "A-"},            {"\\u{1F600}+x", "\U0001F600x"},
      // A lookahead ending a branch is consumed, and what follows it
      // dropped, which may have read the same characters again; inside a
      // group, repeated, or looking behind, it stays nothing.
      {"a(?=bc)b", "abc"},            {"[A-Z]+(?=\\d)", "AB1"},      {"c|a(?=b)\\w", "ab"},
      {"(?:a(?=b))b", "ab"},          {"a(?=b)?c", "ac"},            {"a(?<=a)b", "ab"},
      {"a(?=b$)", "ab"},
  };
  for (const FirstMatchCase& c : cases) {
    auto translated = translate_ecma_regex(c.pattern);
    ASSERT_TRUE(translated.has_value()) << c.pattern;
    expect_first_start_kept(c.pattern, *translated, c.subject);
  }
}

// A lookahead ending a branch of the whole pattern is read as consumed, so
// the wider pattern alone turns down what only the lookahead rules out.
TEST(WiderReading, ReadsALookaheadEndingABranchAsConsumed) {
  struct Case {
    std::string_view pattern;
    std::string_view subject;  // holding no match
  };
  const Case cases[] = {
      {"[A-Z]+(?=\\d)", "ABCDEFGH"},
      {"a(?=bc)|x(?=y)\\w", "abxzab"},
      {"(?:\\s|^)\\p{L}+(?=\\.\\s*$)", "word. more"},
  };
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  for (const Case& c : cases) {
    auto translated = translate_ecma_regex(c.pattern);
    ASSERT_TRUE(translated.has_value()) << c.pattern;
    const auto first = Reference(*translated).first_match(c.subject);
    ASSERT_TRUE(first && first->start == std::string_view::npos) << c.pattern << " on " << c.subject;
    auto wider = wider_pattern(*translated, 32);
    ASSERT_TRUE(wider.has_value()) << c.pattern;
    re2::RE2 re(*wider, options);
    ASSERT_TRUE(re.ok()) << *wider;
    EXPECT_FALSE(re2::RE2::PartialMatch(c.subject, re)) << c.pattern << " widened to " << *wider << " on " << c.subject;
  }
}

// The conditional group the translation writes holds, matching nothing,
// when its group has not taken part.
TEST(WiderReading, ReadsAConditionalGroupAsOptional) {
  const FirstMatchCase cases[] = {  // as the translation writes them
      {"(a)?b(?(1)x)", "b"},
      {"a(?(1)\\1{2})|(b)", "a"},
      {"(?<n>a)?(?(<n>)\\k<n>+?)c", "c"},
      {"(a)?b(?(1)(?!))", "b"},
      {"(a)(?(1)\\w(?=b\\d)b)\\d", "axb1"},  // a lookahead in it ends no branch of the whole
  };
  for (const FirstMatchCase& c : cases) expect_first_start_kept(c.pattern, std::string(c.pattern), c.subject);
}

// A piece of a pattern as the translation writes it inside a whole one that
// has two groups before it, so that `\1` and `\2` are back references, and
// `\k<n>` one to the second where the piece names no group `n`.
std::optional<std::string> translate_piece(const std::string& piece) {
  const bool names_n = piece.find("(?<n>") != std::string::npos;
  auto translated = translate_ecma_regex((names_n ? "()()" : "()(?<n>)") + piece);
  if (!translated) return std::nullopt;
  return translated->substr(4);
}

std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Over generated patterns of every construct the wider reading knows, and
// subjects of the characters they name: wherever PCRE2 finds a first match,
// each needed character is in the subject, the match is no shorter than the
// least length, and RE2 finds the wider pattern matching from that start or
// before; where a pattern can never match, PCRE2 finds none.
TEST(WiderReading, MatchesFromEveryStartThePatternMatchesFrom) {
  const std::string_view atoms[] = {
      "a", "b", "\u00e9", "\u20ac", "-", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", ".", "[ab]", "[^a]", "[a-c\u00e9]",
      "[^\\s]", "[\\d\u20ac]", "[^b\\d]", "\\p{L}", "\\p{Sc}", "\\P{Ll}", "[]", "[^]", "\\u{1F600}", "\\x41", "\\t",
      "\\x7f", "[\\x7f\\u0080]", "[^\\x7f]", "[\\w-.]", "[+-\\d]", "[\\s-a-c]", "\\10",
      "(?:ab|a)", "(b|)", "(?<n>a|\u00e9)", "\\1", "\\1", "\\1", "\\1", "\\1", "\\k<n>", "\\k<n>", "(?=a)", "(?!b)", "(?<=a)", "(?<!\\d)", "\\b", "\\B",
      "^", "$",
      // Lookarounds with more in them, nested, and inside groups.
      "(?=a\\d)", "(?=\\w+b)", "(?=(?:b|\u20ac)\\W)", "(?=.*\u00e9)", "(?=[^a]$)", "(?=\\1)", "(?=$)", "(?=\\x7f|\\s)",
      "(?<=\\d-)", "(?<=a|bc)", "(?<=\u20ac)", "(?<=\\b.)", "(?<=[^\\x7f])",
      "(?=a(?!b))", "(?!(?=a)b)", "(?<=(?=a).)", "(?=(?<=a)b)", "(?!a(?<!b))", "(?=(?=b)\\w)", "(?<!(?<=a)b)",
      "(?:\\w(?=a)|b)", "(?:a(?=\\d))", "(?:\\w(?=a))\\w", "(?:b|a(?=\\d))\\d", "\\w(?=a\\d)a",
  };
  const std::string_view counts[] = {"", "", "", "*", "+", "?", "+?", "{2}", "{0,2}", "{3,}", "{40}", "{33,34}", "{0}"};
  const std::string_view letters[] = {"a", "b", "c", "A", "1", "-", " ", "\t", "\u00e9", "\u20ac", "\U0001F600", "x",
                                      "\x7f", "\xc2\x80"};
  std::uint64_t state = 77;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  const std::string_view conditions[] = {"1", "2", "<n>"};
  int matches = 0;
  for (int round = 0; round < 1500; ++round) {
    // Put together piece by piece, each as the translation writes it.
    // A group for back references and conditions to take, or leave unset.
    std::string translated(std::array<std::string_view, 3>{"(a|b\u00e9)", "(a|b\u00e9)?", ""}[next(3)]);
    for (std::size_t k = 0, n = 1 + next(5); k < n; ++k) {
      const std::string_view atom = atoms[next(std::size(atoms))];
      const bool anchor = atom == "^" || atom == "$" || atom == "\\b" || atom == "\\B";
      const bool lookbehind = atom.starts_with("(?<=") || atom.starts_with("(?<!");
      const bool lookahead = atom.starts_with("(?=") || atom.starts_with("(?!");
      // ECMAScript repeats no lookbehind.
      const std::string_view count =
          !anchor && !lookbehind && (!lookahead || next(4) == 0) ? counts[next(std::size(counts))] : "";
      auto piece = translate_piece(std::string(atom) + std::string(count));
      ASSERT_TRUE(piece.has_value()) << atom << count;
      // Most repeated back references in the conditional group the
      // translation writes around them; now and then any other piece.
      const bool reference = atom == "\\1" || atom == "\\k<n>";
      if (reference && !count.empty() && next(4) != 0)
        *piece = fmt::format("(?({}){})", atom == "\\1" ? "1" : "2", *piece);
      else if (next(8) == 0)
        *piece = fmt::format("(?({}){})", conditions[next(std::size(conditions))], *piece);
      translated += *piece;
      if (next(6) == 0) translated += "|";
    }
    const Reference reference(translated);
    if (!reference.ok()) continue;  // a lookbehind PCRE2 refuses, say
    auto needs = match_needs(translated);
    ASSERT_TRUE(needs.has_value()) << translated;
    std::vector<std::unique_ptr<re2::RE2>> wider;
    for (unsigned largest : {32U, 1U}) {
      auto text = wider_pattern(translated, largest);
      ASSERT_EQ(text.has_value(), !needs->never) << translated;
      if (!text) continue;
      re2::RE2::Options options;
      options.set_encoding(re2::RE2::Options::EncodingUTF8);
      options.set_log_errors(false);
      options.set_never_capture(true);
      wider.push_back(std::make_unique<re2::RE2>(*text, options));
      ASSERT_TRUE(wider.back()->ok()) << translated << " widened to " << *text << ": " << wider.back()->error();
    }
    for (int k = 0; k < 40; ++k) {
      std::string subject;
      for (std::size_t j = 0, n = next(10); j < n; ++j) subject += letters[next(std::size(letters))];
      const auto first = reference.first_match(subject);
      if (!first || first->start == std::string_view::npos) continue;
      ++matches;
      EXPECT_FALSE(needs->never) << translated << " on " << subject;
      for (const std::string& c : needs->characters)
        EXPECT_NE(subject.find(c), std::string::npos) << translated << " needs " << c << " on " << subject;
      EXPECT_GE(code_points(std::string_view(subject).substr(first->start, first->end - first->start)),
                needs->least_length)
          << translated << " on " << subject;
      for (const auto& re : wider) {
        re2::StringPiece found;
        ASSERT_TRUE(re->Match(subject, 0, subject.size(), re2::RE2::UNANCHORED, &found, 1))
            << translated << " widened to " << re->pattern() << " on " << subject;
        EXPECT_LE(static_cast<std::size_t>(found.data() - subject.data()), first->start)
            << translated << " widened to " << re->pattern() << " on " << subject;
      }
    }
  }
  EXPECT_GT(matches, 1000);
}

}  // namespace
}  // namespace qm::jsonschema
