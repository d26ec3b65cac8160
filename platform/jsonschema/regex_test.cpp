#include "platform/jsonschema/regex.h"
#include "platform/jsonschema/simple_pattern.h"

#include <gtest/gtest.h>

namespace qm::jsonschema {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view subject;
  bool matches;
};

TEST(Regex, FollowsEcmaScriptMeaning) {
  const MatchCase cases[] = {
      {"es", "test", true},  // a search, not anchored
      {"^\\d$", "7", true},
      {"^\\d$", "\xD9\xA3", false},  // \d is ASCII only: ARABIC-INDIC DIGIT THREE
      {"^\\w$", "\xC3\xA9", false},  // so is \w: é
      {"^\\D$", "\xDF\x80", true},   // NKO DIGIT ZERO is no ASCII digit
      {"^\\W$", "\xC3\xA9", true},
      {"^\\s$", "\xC2\xA0", true},   // \s is Unicode white space: NO-BREAK SPACE
      {"^\\s$", "\xE2\x80\xA8", true},
      {"^\\s$", "\xEF\xBB\xBF", true},
      {"^\\S$", "\xC2\xA0", false},
      {"^[a\\S]$", "b", true},
      {"^[a\\S]$", " ", false},
      {"^[^a\\S]$", "\xE3\x80\x80", true},  // IDEOGRAPHIC SPACE
      {"^[^a\\S]$", "a", false},
      {"^\\p{Letter}+$", "\xC3\xA9t\xC3\xA9", true},
      {"^\\p{L}$", "1", false},
      {"^\\P{Letter}$", "1", true},
      {"^\\p{Lowercase_Letter}$", "A", false},
      {"^\\p{Script=Greek}$", "\xCE\xB1", true},
      {"^\\p{General_Category=Decimal_Number}$", "\xD9\xA3", true},
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},  // a surrogate pair written as two escapes
      {"^\\u00e9$", "\xC3\xA9", true},
      {"^.$", "\xF0\x9F\x98\x80", true},  // one character, not four bytes
      {"^\xC3\xA9\xF0\x9F\x98\x80+$", "\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true},  // literal characters, one repeated
      {"^\xC3\xA9\xF0\x9F\x98\x80+$", "\xC3\xA9", false},
      {"^.$", "\n", false},
      {"^.$", "\xE2\x80\xA8", false},
      {"^abc$", "abc\n", false},  // $ only at the very end
      {"^\\cJ$", "\n", true},
      {"^\\v$", "\x0B", true},
      {"^\\x41$", "A", true},
      {"^\\e$", "e", true},  // an unknown escape stands for the letter
      {"^a[]", "a", false},
      {"^[^]$", "\n", true},
      {"^[[]$", "[", true},
      {"^\\/$", "/", true},
  };
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    EXPECT_EQ(regex->search(c.subject) == Regex::Result::Match, c.matches) << c.pattern << " on " << c.subject;
  }
  auto nul = Regex::compile("^\\0$");
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->search(std::string_view("\0", 1)), Regex::Result::Match);
}

TEST(Regex, RefusesWhatCannotBeRead) {
  const std::string_view bad[] = {"(", "a\\", "[a", "\\p{Foo=Bar}", "\\u{110000}"};
  for (auto pattern : bad) EXPECT_FALSE(Regex::compile(pattern).has_value()) << pattern;
}

TEST(Regex, BacktrackingIsBounded) {
  std::string subject(40, 'a');
  subject.push_back('b');
  // Past the backtracking bounds, the linear-time matcher decides...
  auto regex = Regex::compile("^(a+)+$");
  ASSERT_TRUE(regex.has_value());
  EXPECT_EQ(regex->search(subject), Regex::Result::NoMatch);
  EXPECT_EQ(regex->search("aaaa"), Regex::Result::Match);
  // ...except where a back reference needs backtracking: no answer then.
  auto back_reference = Regex::compile("^(a+)+\\1$");
  ASSERT_TRUE(back_reference.has_value());
  EXPECT_EQ(back_reference->search(subject), Regex::Result::TooComplex);
  EXPECT_EQ(back_reference->search("aaaa"), Regex::Result::Match);
}

// Each pattern sends backtracking past its bounds on the failing prefix, so
// that the linear-time matcher answers on the tail: it must read the pattern
// as ECMA-262 does. Patterns it cannot read alike stay without an answer.
TEST(Regex, TheLinearTimeMatcherKeepsEcmaScriptMeaning) {
  const std::string prefix = std::string(36, 'x') + "z";
  struct Case {
    std::string_view pattern;
    std::string_view tail;
    Regex::Result expected;
  };
  using R = Regex::Result;
  const Case cases[] = {
      {"(x+x+)+y", "xxy", R::Match},
      {"(x+x+)+y", "xy", R::NoMatch},
      {"(x+x+)+y\\s$", "xxy\u00a0", R::Match},        // \s holds no-break space
      {"(x+x+)+y\\s$", "xxy\u2029", R::Match},        // and the paragraph separator
      {"(x+x+)+y\\S$", "xxy\u3000", R::NoMatch},
      {"(x+x+)+y.$", "xxy\u2028", R::NoMatch},          // . stops at line terminators
      {"(x+x+)+y.$", "xxy\u00e9", R::Match},            // and takes a whole character
      {"(x+x+)+y\\d$", "xxy\u0663", R::NoMatch},      // \d is ASCII only
      {"(x+x+)+y\\w", "xxy\u00e9", R::NoMatch},       // so is \w
      {"(x+x+)+y\\b", "xxy\u00e9", R::Match},         // and the word boundary
      {"(x+x+)+y$", "xxy\n", R::NoMatch},               // $ is the end only
      {"(x+x+)+y[^]", "xxy\n", R::Match},
      {"(x+x+)+y[\\s\\d]$", "xxy\u00a0", R::Match},
      {"(x+x+)+y{2}$", "xxyy", R::Match},
      {"(x+x+)+y\\x41", "xxyA", R::Match},
      {"(x+x+)+y\\u{1F600}", "xxy\U0001F600", R::Match},
      {"(x+x+)+y\\p{Lu}", "xxyA", R::TooComplex},      // property tables differ: no answer
      {"(x+x+)+(?=y)", "xxy", R::TooComplex},
      {"(x+x+)+y\\1", "xxyx", R::TooComplex},
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    EXPECT_EQ(regex->search(prefix + std::string(c.tail)), c.expected) << c.pattern;
  }
}

TEST(Regex, InvalidUtf8SubjectIsNoCrash) {
  auto regex = Regex::compile("^a.c$");
  ASSERT_TRUE(regex.has_value());
  EXPECT_NE(regex->search("a\xFF" "c"), Regex::Result::Match);
}

// The greedy fast path must agree with the full engine on every subject.
TEST(Regex, SimplePatternsAgreeWithTheFullEngine) {
  const std::string_view patterns[] = {
      "^[a-z][a-z0-9-]{0,63}$", "^[A-Z]{3}-[0-9]{4}$", "^[^@\\s]+@[^@\\s]+$", "^a*b?$", "^a+b?a$",
      "^[a-c]{1,3}[d-f]*x?$", "^.{2,4}", "^\\d+\\.\\d*$", "^[\\w.-]+$", "^\\S*$", "^[^a-c]?c+",
      "^x{2}y{0,2}z", "^$", "^[\\]\\-]+$", "^a*?$",
  };
  const std::string_view alphabet = "abcxyz-._@ 09AZ\t]\xC3\xA9";
  std::uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  for (auto pattern : patterns) {
    auto fast = SimplePattern::parse(pattern);
    auto full = Regex::compile(std::string("(?:") + std::string(pattern) + ")");  // a group keeps it off the fast path
    ASSERT_TRUE(full.has_value()) << pattern;
    for (int i = 0; i < 3000; ++i) {
      std::string subject;
      for (std::size_t k = 0, n = next() % 8; k < n; ++k) {
        std::size_t at = next() % alphabet.size();
        if (static_cast<unsigned char>(alphabet[at]) >= 0x80) subject.append("\xC3\xA9");
        else subject.push_back(alphabet[at]);
      }
      if (!fast) break;
      auto answer = fast->match(subject);
      if (!answer) continue;
      EXPECT_EQ(*answer, full->search(subject) == Regex::Result::Match) << pattern << " on " << subject;
    }
  }
  EXPECT_TRUE(SimplePattern::parse("^[a-z][a-z0-9-]{0,63}$").has_value());
  EXPECT_FALSE(SimplePattern::parse("^a*a$").has_value());  // greedy would be wrong here
  EXPECT_FALSE(SimplePattern::parse("a+$").has_value());    // not anchored at the start
}

}  // namespace
}  // namespace qm::jsonschema
