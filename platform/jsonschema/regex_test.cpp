#include "platform/jsonschema/regex.h"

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
  auto regex = Regex::compile("^(a+)+$");
  ASSERT_TRUE(regex.has_value());
  std::string subject(40, 'a');
  subject.push_back('b');
  EXPECT_EQ(regex->search(subject), Regex::Result::TooComplex);
  EXPECT_EQ(regex->search("aaaa"), Regex::Result::Match);
}

TEST(Regex, InvalidUtf8SubjectIsNoCrash) {
  auto regex = Regex::compile("^a.c$");
  ASSERT_TRUE(regex.has_value());
  EXPECT_NE(regex->search("a\xFF" "c"), Regex::Result::Match);
}

}  // namespace
}  // namespace qm::jsonschema
