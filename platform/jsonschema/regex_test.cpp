#include "platform/jsonschema/regex.h"
#include "platform/jsonschema/regex_translate.h"
#include "platform/jsonschema/simple_pattern.h"

#include "platform/jsonschema/regex_options.h"
#include "platform/text/utf8.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace qm::jsonschema {

// Names in failure messages, where GoogleTest would print bytes.
void PrintTo(Regex::Result r, std::ostream* os) {
  *os << (r == Regex::Result::Match ? "Match" : r == Regex::Result::NoMatch ? "NoMatch" : "TooComplex");
}
void PrintTo(Regex::Matcher m, std::ostream* os) {
  *os << (m == Regex::Matcher::FastPath ? "FastPath" : m == Regex::Matcher::Linear ? "Linear" : "Backtracking");
}

namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view subject;
  bool matches;
};

// Compiles each pattern and searches its subject.
void expect_verdicts(std::span<const MatchCase> cases) {
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern);
    if (!regex) {
      ADD_FAILURE() << c.pattern << ": " << regex.error();
      continue;
    }
    EXPECT_EQ(regex->search(c.subject) == Regex::Result::Match, c.matches) << c.pattern << " on " << c.subject;
  }
}

struct Refusal {
  std::string_view pattern;
  std::string_view reason;
};

// Each pattern is refused, in these words.
void expect_refusals(std::span<const Refusal> refusals) {
  for (const auto& r : refusals) {
    auto regex = Regex::compile(r.pattern);
    if (regex) {
      ADD_FAILURE() << r.pattern << " compiled";
      continue;
    }
    EXPECT_EQ(regex.error(), r.reason) << r.pattern;
  }
}

struct Written {
  std::string_view pattern;
  std::string_view translated;
};

// Each pattern is translated into exactly this.
void expect_translations(std::span<const Written> written) {
  for (const Written& w : written) {
    auto translated = translate_ecma_regex(w.pattern);
    ASSERT_TRUE(translated.has_value()) << w.pattern << ": " << translated.error();
    EXPECT_EQ(*translated, w.translated) << w.pattern;
  }
}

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
  expect_verdicts(cases);
  auto nul = Regex::compile("^\\0$");
  ASSERT_TRUE(nul.has_value());
  EXPECT_EQ(nul->search(std::string_view("\0", 1)), Regex::Result::Match);
}

TEST(Regex, RefusesWhatCannotBeRead) {
  const std::string_view bad[] = {"(", "a\\", "[a", "\\p{Foo=Bar}", "\\u{110000}", "[z-a]", "[\\uDC00-\\uD800]",
                                  "[\\uDC00-a]", "\\k<n>(", ")\\k<n>(\\k><a)\\k<n>(", "(?<ab", "\\k<a",
                                  "(?<1a>x)", "(?<a-b>x)", "(?<>x)", "(?<a>x)(?<a>y)", "(?<a>x)\\k", "[\\k](?<a>x)"};
  for (auto pattern : bad) EXPECT_FALSE(Regex::compile(pattern).has_value()) << pattern;
}

// Syntax that PCRE2 reads and no reading of ECMA-262 accepts (with the u
// flag or without): refused in the program's own words before PCRE2 could
// give it PCRE2's meaning. A possessive count once crashed PCRE2's JIT.
TEST(Regex, RefusesWhatNoEcmaScriptReadingAccepts) {
  const Refusal refusals[] = {
      {"(c\\1*){3,}+", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"a*+", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"a{2}+", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"a?+b", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"a+?+", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"a**", "nothing to repeat: the quantifier `*` follows another quantifier"},
      {"a*{2}", "nothing to repeat: the quantifier `{2}` follows another quantifier"},
      {"a{1,2}{03}", "nothing to repeat: the quantifier `{03}` follows another quantifier"},
      {"(?<n>a)\\k<n>++", "nothing to repeat: the quantifier `+` follows another quantifier"},
      {"*a", "nothing to repeat: the quantifier `*` follows no item"},
      {"a|+", "nothing to repeat: the quantifier `+` follows no item"},
      {"(*UCP)\\d", "nothing to repeat: the quantifier `*` follows no item"},
      {"(*ACCEPT)", "nothing to repeat: the quantifier `*` follows no item"},
      {"^*", "nothing to repeat: the quantifier `*` follows an assertion"},
      {"a$?", "nothing to repeat: the quantifier `?` follows an assertion"},
      {"\\b+", "nothing to repeat: the quantifier `+` follows an assertion"},
      {"a\\B{2}", "nothing to repeat: the quantifier `{2}` follows an assertion"},
      {"(?<=a)*b", "nothing to repeat: the quantifier `*` follows an assertion"},
      {"(?<!a){1,}", "nothing to repeat: the quantifier `{1,}` follows an assertion"},
      {"(?>a+)b", "`(?>` starts no group of ECMAScript syntax"},
      {"(?i)a", "`(?i` starts no group of ECMAScript syntax"},
      {"(?i:a)", "`(?i` starts no group of ECMAScript syntax"},
      {"(?s).", "`(?s` starts no group of ECMAScript syntax"},
      {"(?-i)a", "`(?-` starts no group of ECMAScript syntax"},
      {"(?^)a", "`(?^` starts no group of ECMAScript syntax"},
      {"a(?#note)", "`(?#` starts no group of ECMAScript syntax"},
      {"(?|(a)|(b))", "`(?|` starts no group of ECMAScript syntax"},
      {"(a|b(?R))", "`(?R` starts no group of ECMAScript syntax"},
      {"(a)(?1)", "`(?1` starts no group of ECMAScript syntax"},
      {"(a)(?+1)", "`(?+` starts no group of ECMAScript syntax"},
      {"(?<n>a)(?&n)", "`(?&` starts no group of ECMAScript syntax"},
      {"(?P<n>a)", "`(?P` starts no group of ECMAScript syntax"},
      {"(?'n'a)", "`(?'` starts no group of ECMAScript syntax"},
      {"(a)(?(1)b|c)", "`(?(` starts no group of ECMAScript syntax"},
      {"(?C1)a", "`(?C` starts no group of ECMAScript syntax"},
      {"(?)", "`(?)` starts no group of ECMAScript syntax"},
      {"a(?", "`(?` starts no group of ECMAScript syntax"},
      {"(?\u00e9)", "`(?\u00e9` starts no group of ECMAScript syntax"},
  };
  expect_refusals(refusals);
}

// Unicode property names reach PCRE2 only as ECMA-262 spells them: PCRE2
// would read names loosely (`l`, `Lu `, `sc=latin`), its own names (`Xan`,
// `L&`, a script without `sc=`) and `^` for negation. The names ECMA-262
// reads mean what it means, `Assigned` (which PCRE2 lacks) among them.
TEST(Regex, ReadsUnicodePropertiesAsEcmaScriptNamesThem) {
  const Refusal refusals[] = {
      {"\\p{Xan}", "unknown Unicode property `Xan`"},
      {"\\p{Latin}", "unknown Unicode property `Latin`"},
      {"\\P{^L}", "unknown Unicode property `^L`"},
      {"\\p{l}", "unknown Unicode property `l`"},
      {"[\\p{L&}]", "unknown Unicode property `L&`"},
      {"\\p{Lu }", "unknown Unicode property `Lu `"},
      {"\\p{L_u}", "unknown Unicode property `L_u`"},
      {"\\p{letter}", "unknown Unicode property `letter`"},
      {"\\p{}", "unknown Unicode property ``"},
      {"\\p{alpha}", "unknown Unicode property `alpha`"},
      {"\\p{Grapheme_Link}", "unknown Unicode property `Grapheme_Link`"},
      {"\\p{sc=latin}", "unknown script `latin`"},
      {"\\p{scx=Old Italic}", "unknown script `Old Italic`"},
      {"\\p{gc=Letter_}", "unknown general category `Letter_`"},
      {"\\p{gc=Alpha}", "unknown general category `Alpha`"},
      {"\\p{Bidi_Class=L}", "unknown Unicode property `Bidi_Class`"},
  };
  expect_refusals(refusals);
  const MatchCase cases[] = {
      {"^\\p{Assigned}$", "a", true},
      {"^\\p{Assigned}$", "\u0378", false},
      {"^\\P{Assigned}$", "\u0378", true},
      {"^[\\P{Assigned}x]$", "\u0378", true},
      {"^[^\\p{Assigned}]$", "\u0378", true},
      {"^\\p{Alpha}$", "\u00e9", true},
      {"^\\p{space}$", "\u3000", true},
      {"^\\p{sc=Qaai}$", "\u0301", true},
      {"^\\p{scx=Hira}$", "\u30fc", true},
      {"^\\p{Script=Old_Italic}$", "\U00010300", true},
      {"^\\p{Any}$", "\U0010FFFF", true},
      {"^\\p{ASCII}$", "\u0080", false},
      {"^\\p{gc=cntrl}$", "\x01", true},
      {"^\\p{Lu}$", "A", true},
      {"^\\p{LC}$", "a", true},
      {"^\\p{Ideo}$", "\u4e2d", true},
  };
  expect_verdicts(cases);
}

// What ECMA-262 without the u flag reads as a literal stays that literal,
// never PCRE2's escape, anchor or quoting; the quantifiers and groups it
// accepts pass, a lookahead repeated among them.
TEST(Regex, ReadsAsLiteralsWhatEcmaScriptDoes) {
  const MatchCase cases[] = {
      {"^a\\Kb$", "aKb", true},  // no reset of the match's start
      {"^a\\Kb$", "ab", false},
      {"^\\Ga$", "Ga", true},  // no anchor at the search's start
      {"^\\Qa.\\E$", "Qa!E", true},  // no quoting
      {"^\\Qa.\\E$", "a.", false},
      {"^[\\Q\\E]+$", "QE", true},
      {"^\\g{1}$", "g", true},  // the letter, counted once
      {"^\\k[\\k]$", "kk", true},  // no group is named
      {"^\\A\\z\\Z$", "AzZ", true},
      {"^\\N\\R\\X\\h\\H\\V$", "NRXhHV", true},
      {"^[\\w\\.\\-\\@]+$", "jean.luc-x@example", true},
      {"^\\@\\:\\_$", "@:_", true},
      {"^a{$", "a{", true},
      {"^a}$", "a}", true},
      {"^a]$", "a]", true},
      {"^a*{$", "aa{", true},
      {"^a{2}?{$", "aa{", true},
      {"^(?=a)*b$", "b", true},
      {"^(?!a){2}b", "b", true},
      {"^(?:)*a??$", "", true},
      // `\N` naming no group: the digit, or an octal escape.
      {"^\\8\\9$", "89", true},
      {"^\\1$", "\x01", true},
      {"^\\18$", "\x01" "8", true},
      {"^\\123$", "S", true},
      {"^\\400$", " 0", true},
      {"^(a)\\2$", "a\x02", true},
      {"^(a)\\12$", "a\n", true},
      {"^(a)\\1$", "aa", true},  // a back reference
      {"^\\k<n>+(?<n>a)$", "a", true},
  };
  expect_verdicts(cases);
}

// ECMAScript without the u flag reads a `-` with a set (`\d \D \w \W \s \S`)
// on either side as the character `-`, never as a range to or from the
// set's first or last character; and every other `-` that makes no range
// reaches PCRE2 escaped, so that no reading of it there makes one.
TEST(Regex, AHyphenBesideAClassEscapeIsTheCharacter) {
  const MatchCase cases[] = {
      {"^[+-\\d]+$", "+-5", true},       {"[!-\\d]", "#", false},          {"[!-\\d]", "-", true},
      {"^[.-\\d]$", "5", true},          {"^[.-\\d]$", "/", false},        {"[ -\\w]", "#", false},
      {"[ -\\w]", "-", true},            {"[\\0-\\W]", "#", true},         {"^[\\0-\\W]$", "a", false},
      {"^[\\0-\\W]$", std::string_view("\0", 1), true},                     {"^[!-\\S]$", "a", true},
      {"^[!-\\S]$", " ", false},         {"^[!-\\S]$", "-", true},         {"^[\\s-_]$", "-", true},
      {"^[\\s-_]$", "^", false},         {"^[\\s-_]$", "\u3000", true},    {"^[a-z0-9._%+-\\s]+$", "a-b c", true},
      {"^[a-z0-9._%+-\\s]+$", ",", false}, {"^[\\w-.]+$", "a-b.c", true}, {"^[\\w-.]+$", "a,b", false},
      // After `\d-a` the next `-` is a character too, as after a range.
      {"^[\\d-a-c]$", "b", false},       {"^[\\d-a-c]$", "c", true},       {"^[\\d-a-c]$", "-", true},
      {"^[a-\\d-z]$", "b", false},       {"^[a-\\d-z]$", "-", true},       {"^[\\D-0-5]$", "1", false},
      {"^[\\D-0-5]$", "5", true},        {"^[\\w-\\s]$", "-", true},       {"^[a-c-e]$", "-", true},
      {"^[a-c-e]$", "d", false},
  };
  expect_verdicts(cases);
  const Written written[] = {
      {"[\\w-.]", "[0-9A-Z_a-z\\-\\.]"},
      {"[+-\\d]", "[+\\-0-9]"},
      {"[a-c-e]", "[a-c\\-e]"},
      {"[-a-]", "[\\-a\\-]"},
  };
  expect_translations(written);
  // Read so, such a class leaves the wider reading whole: the `!` every
  // match needs is missing, and no backtracking runs (it took seconds).
  auto needs_bang = Regex::compile("[^]*[\\w-.]+!\\1(a)");
  ASSERT_TRUE(needs_bang.has_value());
  const Regex::Trace trace = needs_bang->trace(std::string(3000, 'x'));
  EXPECT_EQ(trace.result, Regex::Result::NoMatch);
  EXPECT_FALSE(trace.backtracked);
  const Refusal refusals[] = {
      {"[b-a]", "range out of order in character class"},
      {"[a-\\p{L}]", "invalid range in character class"},
      {"[\\p{L}-\\d]", "invalid range in character class"},
      {"[a-\\p{Bogus}]", "unknown Unicode property `Bogus`"},  // what is wrong with the member first
  };
  expect_refusals(refusals);
}

// Escapes a class reads otherwise than PCRE2: `\c` with a digit or `_`
// is a control character there (and only there); an octal escape is at
// most 0377, so `\400` is a space and a `0`; `\8` and `\9` are the digits.
// `\c` with nothing of the kind after it is a backslash, and the `c` is
// read on its own.
TEST(Regex, EscapesInAClassReadAsEcmaScriptReadsThem) {
  const MatchCase cases[] = {
      {"^[\\c_]$", "\x1f", true},    {"^[\\c_]$", "_", false},       {"^[\\c1]$", "\x11", true},
      {"^[\\c1]$", "c", false},      {"^[\\c]$", "\\", true},        {"^[\\c]$", "c", true},
      {"^[\\c-d]$", "d", true},      {"^[\\c-d]$", "\\", true},      {"^\\c1$", "\\c1", true},
      {"^\\c_$", "\\c_", true},      {"^\\c*$", "\\ccc", true},      {"^[\\cj]$", "\n", true},
      {"^[\\400]+$", " 0", true},    {"^[\\400]$", "\u0100", false}, {"^[\\777]+$", "?7", true},
      {"^[\\377]$", "\u00ff", true}, {"^[\\8\\9]+$", "89", true},    {"^[\\1-\\7]+$", "\x04", true},
      {"^[\\08]+$", "8", true},      {"^[\\12]$", "\n", true},       {"^[\\101-\\132]+$", "AZ", true},
      {"^\\0123$", "\n3", true},     {"^\\08$", std::string_view("\0" "8", 2), true},
      {"^[\\0]$", std::string_view("\0", 1), true},
  };
  expect_verdicts(cases);
}

// A back reference reaches PCRE2 as `\g{N}`, which it reads as nothing
// else: it took `\10` for octal unless ten groups stood before it. A `\N`
// past the pattern's groups is an octal escape, as before.
TEST(Regex, BackReferencesReachPcre2AsNothingElse) {
  const MatchCase cases[] = {
      {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)\\10(j)$", "abcdefghij", true},
      {"^(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10$", "abcdefghijj", true},
      {"^(a)\\10$", "a\x08", true},
      {"^(a)\\1(0)$", "aa0", true},
      {"^(a)\\1{2}0$", "aaa0", true},
  };
  expect_verdicts(cases);
  auto translated = translate_ecma_regex("(a)(b)(c)(d)(e)(f)(g)(h)(i)\\10(j)\\1+");
  ASSERT_TRUE(translated.has_value());
  EXPECT_EQ(*translated, "(a)(b)(c)(d)(e)(f)(g)(h)(i)\\g{10}(j)(?(1)\\g{1}+)");
}

// A back reference inside its own group always matches the empty string:
// it and any count of it are written as nothing, where PCRE2 would try
// every way of repeating nothing.
TEST(Regex, ARepeatedSelfReferenceIsNothing) {
  auto regex = Regex::compile("\\1(b\\1?)+b^");
  ASSERT_TRUE(regex.has_value());
  EXPECT_EQ(regex->search(std::string(25, 'b')), Regex::Result::NoMatch);
  const MatchCase cases[] = {
      {"^(a\\1*)+$", "aaa", true},
      {"^(a\\1{2,3}?b)$", "ab", true},
      {"^(?:(a\\1{70000}))+$", "aa", true},
  };
  expect_verdicts(cases);
  const Refusal refusals[] = {
      {"(a\\1{3,2})", "numbers out of order in {} quantifier"},
      {"(a\\1**)", "nothing to repeat: the quantifier `*` follows another quantifier"},
  };
  expect_refusals(refusals);
}

// Group names are ECMAScript identifiers, `$` and letters past ASCII and
// the BMP among them, of any length, and may be spelled with `\u` escapes;
// PCRE2 never reads them (a named group reaches it as a plain one).
TEST(Regex, GroupNamesAreEcmaScriptIdentifiers) {
  const MatchCase cases[] = {
      {"^(?<$>a)\\k<$>$", "aa", true},
      {"^(?<a$>x)\\k<a$>$", "xx", true},
      {"^(?<abcdefghijklmnopqrstuvwxyzabcdefghij>a)\\k<abcdefghijklmnopqrstuvwxyzabcdefghij>$", "aa", true},
      {"^(?<\\u0041>.)\\k<A>$", "xx", true},
      {"^(?<\\u{1d4d1}>.)\\k<\U0001d4d1>$", "yy", true},
      {"^(?<\\ud835\\udcd1>.)\\k<\U0001d4d1>$", "ww", true},
      {"^(?<\U0001d4d1>.)\\k<\\u{1d4d1}>$", "qq", true},
      {"^(?<a\\u200d>x)\\k<a\u200d>$", "xx", true},
      {"^(?<\u00e9_$1>.)\\k<\u00e9_$1>$", "zz", true},
      {"^(?<\u00e9_$1>.)\\k<\u00e9_$1>$", "zy", false},
      {"^\\k<n>(?<n>a)\\k<n>$", "aa", true},
  };
  expect_verdicts(cases);
  const Refusal refusals[] = {
      {"(?<a-b>x)", std::string_view("a group name is an identifier (letters, digits, `$` and `_`, not starting with a "
                                     "digit), then `>`")},
      {"(?<\\u0031>x)", "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`"},
      {"(?<\\u200d>x)", "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`"},
      {"(?<\\u{110000}>x)", "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`"},
      {"(?<\\ud835>x)", "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`"},
      {"(?<\U0001f600>x)", "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`"},
      {"(?<a>x)\\k<b>", "no group is named `b`"},
      {"(?<A>x)(?<\\u0041>y)", "two groups are named `A`"},
  };
  expect_refusals(refusals);
}

// In a pattern of thousands of groups, every reference, before or after the
// group it names and by name or by number, reaches the group's number, and
// one inside its own group (however deep) is nothing; `\k` where no group is
// named is the letter, and an unclosed `\u{` is the letter `u` and a brace.
TEST(Regex, ReferencesFindTheirGroupsAmongThousands) {
  constexpr int kGroups = 3000;
  std::string pattern, expected;
  for (int k = kGroups - 1; k >= 0; k -= 7) {
    pattern += fmt::format("\\k<n{}>\\{}", k, k + 1);
    expected += fmt::format("\\g{{{}}}\\g{{{}}}", k + 1, k + 1);
  }
  for (int k = 0; k < kGroups; ++k) {
    pattern += fmt::format("(?<n{}>a)", k);
    expected += "(a)";
  }
  for (int k = 0; k < kGroups; k += 5) {
    pattern += fmt::format("\\k<n{}>", k);
    expected += fmt::format("\\g{{{}}}", k + 1);
  }
  pattern += std::string(kGroups, '(') + "\\k<n0>\\1\\3001\\4500\\6000";
  expected += std::string(kGroups, '(') + "\\g{1}\\g{1}";
  pattern += std::string(kGroups, ')');
  expected += std::string(kGroups, ')');
  auto translated = translate_ecma_regex(pattern);
  ASSERT_TRUE(translated.has_value()) << translated.error();
  EXPECT_EQ(*translated, expected);

  std::string letters, written;
  for (int k = 0; k < 2000; ++k) {
    letters += "\\k\\u{";
    written += "ku\\{";
  }
  translated = translate_ecma_regex(letters + "}");
  ASSERT_TRUE(translated.has_value()) << translated.error();
  EXPECT_EQ(*translated, written + "}");
  translated = translate_ecma_regex(letters + "(?<k>.)");
  ASSERT_FALSE(translated.has_value());
  EXPECT_EQ(translated.error(),
            "a group name is an identifier (letters, digits, `$` and `_`, not starting with a digit), then `>`");

  // A name given twice is refused, among few names or many.
  for (const int before : {1, 7, 8, 20, 3000}) {
    std::string named;
    for (int k = 0; k < before; ++k) named += fmt::format("(?<n{}>a)", k);
    const std::string again = fmt::format("n{}", before / 2);
    translated = translate_ecma_regex(named + "(?<" + again + ">b)");
    ASSERT_FALSE(translated.has_value()) << before << " names before";
    EXPECT_EQ(translated.error(), "two groups are named `" + again + "`") << before << " names before";
  }
}

// A lookahead holds alike however often it is tried at one place: a count
// on it means once (from one), optionally (from zero) or never (up to zero),
// whatever its size.
TEST(Regex, ACountedLookaheadHoldsOnceOptionallyOrNever) {
  const MatchCase cases[] = {
      {"(?=a){8190}a", "a", true},
      {"(?=a){8191}a", "a", true},
      {"(?=a){65535}a", "a", true},
      {"(?=a){65536}a", "a", true},
      {"(?=a){0,4369}a", "a", true},
      {"^(?=(a)){4096}\\1$", "a", true},
      {"^(?=a){3}.$", "b", false},
      {"^(?=a){2,}.$", "b", false},
      {"^(?!a){9000}.$", "a", false},
      {"^(?!a){9000}.$", "b", true},
      {"^(?=a){0,3}.$", "b", true},
      {"^(?=a){0,9000}?.$", "b", true},
      {"^(?=a){0}b$", "b", true},
      {"^(?=a){0,0}b$", "b", true},
  };
  expect_verdicts(cases);
  const Written written[] = {
      {"(?=a){8191}", "(?=a){1}"},     {"(?=a){2,}?", "(?=a){1}?"},   {"(?!a){0,9}", "(?!a){0,1}"},
      {"(?!a){0,}?", "(?!a){0,1}?"},   {"(?=a){0,0}", "(?=a){0}"},    {"(?=a){000}", "(?=a){0}"},
      {"(?=a)*", "(?=a)*"},            {"(?=a)+?", "(?=a)+?"},
  };
  expect_translations(written);
}

// Counts past PCRE2's largest (65 535) are written as counts of blocks of
// it, and match as ECMAScript's do; a group PCRE2 would copy that many
// times, and a count past ten million, are refused in the program's words.
TEST(Regex, CountsPastPcre2sLargestMatchAsEcmaScriptsDo) {
  const std::string b = "b";
  struct LongCase {
    std::string_view pattern;
    std::string subject;
    bool matches;
  };
  const LongCase cases[] = {
      {"^.{0,100000}$", std::string(100000, 'a'), true},
      {"^.{0,100000}$", std::string(100001, 'a'), false},
      {"^.{0,100000}$", "", true},
      {"^a{65536,}$", std::string(65536, 'a'), true},
      {"^a{65536,}$", std::string(65535, 'a'), false},
      {"^\\d{70000}$", std::string(70000, '7'), true},
      {"^\\d{70000}$", std::string(69999, '7'), false},
      {"^\\d{70000}$", std::string(70001, '7'), false},
      {"^[a-c]{65535,65537}$", std::string(65537, 'b'), true},
      {"^[a-c]{65535,65537}$", std::string(65538, 'b'), false},
      {"^a{0,70000}?$", std::string(70000, 'a'), true},
      {"^a{0,70000}?$", std::string(70001, 'a'), false},
      {"^x{131070,200000}y$", std::string(131070, 'x') + "y", true},
      {"^x{131070,200000}y$", std::string(131069, 'x') + "y", false},
      {"^x{131070,200000}y$", std::string(200000, 'x') + "y", true},
      {"^x{131070,200000}y$", std::string(200001, 'x') + "y", false},
      {"^\\S{100000}", [] { std::string s; for (int k = 0; k < 100000; ++k) s += "\u00e9"; return s; }(), true},
      {"^(?=a){70000}a$", "a", true},
  };
  for (const LongCase& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    EXPECT_EQ(regex->search(c.subject), c.matches ? Regex::Result::Match : Regex::Result::NoMatch)
        << c.pattern << " on " << c.subject.size() << " bytes";
  }
  // A repeated back reference keeps its condition around the blocks.
  auto reference = Regex::compile("^(ab)\\1{70000}$");
  ASSERT_TRUE(reference.has_value());
  std::string pairs;
  for (int k = 0; k < 70001; ++k) pairs += "ab";
  EXPECT_EQ(reference->search(pairs), Regex::Result::Match);
  EXPECT_EQ(reference->search(std::string_view(pairs).substr(2)), Regex::Result::NoMatch);
  auto unset = Regex::compile("^(a)?\\1{70000}b$");
  ASSERT_TRUE(unset.has_value());
  EXPECT_EQ(unset->search(b), Regex::Result::Match);
  EXPECT_TRUE(Regex::compile("^x{10000000}$").has_value());
  const Refusal refusals[] = {
      {"b{9007199254740991}", "the count `{9007199254740991}` is too large: a count is at most 10000000"},
      {"b{0,10000001}", "the count `{0,10000001}` is too large: a count is at most 10000000"},
      {"b{99999999999999999999999999,}", "the count `{99999999999999999999999999,}` is too large: a count is at most 10000000"},
      {"(?:ab){70000}", "the count `{70000}` is too large: a group repeats at most 65535 times"},
      {"(a){0,65536}", "the count `{0,65536}` is too large: a group repeats at most 65535 times"},
      {"a{70000,65536}", "numbers out of order in {} quantifier"},
  };
  expect_refusals(refusals);
}

// Over generated classes of parts (a set `\d \D \w \W \s \S`; a character,
// as written or escaped; a range; a part, a `-` and another part, one of
// them a set, which ECMAScript without the u flag reads as the three; or a
// lone `-` where it makes no range): a character is in the class exactly
// when one of its parts, tried alone, holds it, and in the negated class
// exactly when none does.
TEST(Regex, AClassHoldsWhatOneOfItsPartsHolds) {
  const std::string_view sets[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
  const std::string_view characters[] = {
      "a",    "z",     "+",      "!",      ".",     "_",    " ",     "#",     "0",    "9",     "A",
      "\\.",  "\\-",   "\\b",    "\\c_",   "\\c1",  "\\cA", "\\x41", "\\u00e9", "\\101", "\\377", "\\400",
      "\\8",  "\\e",   "\u00e9", "\\]",    "\\\\",  "@",    "~",     "\\t",   "\\u2028", "\\k",
  };
  const std::string_view ranges[] = {"a-c", "0-5", "!-#", "+-.", "A-Z", "\\x20-\\x2f", "\\0-\\cA", "\\c_-\\u3000"};
  std::vector<std::string> probes;
  for (char32_t c = 0; c < 0x80; ++c) text::append_utf8(probes.emplace_back(), c);
  for (char32_t c : {0xA0, 0xE9, 0xFF, 0x100, 0x1680, 0x2028, 0x3000, 0x4E2D, 0xFEFF, 0x1F600})
    text::append_utf8(probes.emplace_back(), c);
  std::map<std::string, Regex, std::less<>> alone;  // each part in a class of its own
  auto holds = [&](const std::string& part, std::string_view c) {
    auto known = alone.find(part);
    if (known == alone.end()) {
      auto regex = Regex::compile("^[" + part + "]$");
      EXPECT_TRUE(regex.has_value()) << part;
      if (!regex) return false;
      known = alone.emplace(part, std::move(*regex)).first;
    }
    return known->second.search(c) == Regex::Result::Match;
  };
  std::uint64_t state = 58;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  auto set_or_character = [&](bool set) {
    return std::string(set ? sets[next(std::size(sets))] : characters[next(std::size(characters))]);
  };
  for (int round = 0; round < 400; ++round) {
    std::string body;
    std::vector<std::string> parts;
    bool after_range = true;  // a lone `-` first in the class is a character
    bool after_hyphen = false;
    for (std::size_t k = 0, n = 1 + next(5); k < n; ++k) {
      const bool last = k + 1 == n;
      switch (next(5)) {
        case 0: parts.push_back(set_or_character(true)); body += parts.back(); after_range = false; break;
        case 1: {
          std::string c = set_or_character(false);
          if (body.empty() && c == "^") c = "a";
          parts.push_back(c);
          body += c;
          after_range = false;
          break;
        }
        case 2: parts.emplace_back(ranges[next(std::size(ranges))]); body += parts.back(); after_range = true; break;
        case 3: {
          const bool set_first = next(2) == 0;
          const std::string before = set_or_character(set_first);
          const std::string after = set_or_character(!set_first || next(2) == 0);
          parts.insert(parts.end(), {before, "-", after});
          body += before + "-" + after;
          after_range = true;
          break;
        }
        default:
          if ((!after_range && !last) || after_hyphen) continue;
          parts.emplace_back("-");
          body += "-";
          after_hyphen = true;
          continue;
      }
      after_hyphen = false;
    }
    if (body.empty()) continue;
    const bool negated = next(4) == 0;
    const std::string pattern = "^[" + std::string(negated ? "^" : "") + body + "]$";
    auto regex = Regex::compile(pattern);
    ASSERT_TRUE(regex.has_value()) << pattern << ": " << regex.error();
    for (const std::string& c : probes) {
      const bool held = std::any_of(parts.begin(), parts.end(), [&](const std::string& part) { return holds(part, c); });
      EXPECT_EQ(regex->search(c) == Regex::Result::Match, held != negated)
          << pattern << " on U+" << std::hex << static_cast<std::uint32_t>(text::decode_utf8(c, 0).code);
    }
  }
}

// Verdicts an ECMAScript engine gives (a RegExp with the u flag, `test`),
// kept here as data, for what each matcher could read otherwise: a group, an
// unanchored pattern or a subject beyond ASCII keeps a pattern off the fast
// path, a look-around or a back reference leaves it to backtracking.
TEST(Regex, AnswersAsEcmaScriptDoes) {
  const MatchCase cases[] = {
      // A count is a number, leading zeros and all.
      {"^(\\d{02})$", "12", true},
      {"^(\\d{02})$", "1{02}", false},
      {"a{01}", "a", true},
      {"x{0,02}y", "xxy", true},
      {"^(?:x{0,02}y)$", "x{0,02}y", false},
      {"^.{02}$", "\u00e9\u00e9", true},
      {"^(?:x{00}y)$", "y", true},
      {"^(?:x{00}y)$", "x{00}y", false},
      {"^(?:a{01,})$", "aaa", true},
      {"^(\\d{02})\\1$", "1212", true},
      // A non-empty alternative before an empty one, then a lazy or a
      // repeated part, by each matcher.
      {"(b|)a*b", "b", true},
      {"(x|).+?z", "xz", true},
      {"(b|)a*b(?=)", "b", true},
      {"(x|).+?z(?<!y)", "xz", true},
      {"(?:a|)[^x]+?c(?=)", "ac", true},
      {"(\\p{L}|)a*b", "b", true},
      {"(b|)a*\\1b", "b", true},
      // A range keeps its code points; lone surrogates are in no UTF-8
      // subject, and a pair written as two escapes is one character.
      {"^[\\uD800-\\uDFFF]$", "-", false},
      {"[\\uD800-\\uDFFF]", "-", false},
      {"[a-\\uD800]", "b", true},
      {"^[a-\\uD800]$", "\ue000", false},
      {"^[a-\\uD800]$", "\ud7ff", true},
      {"^[^\\uD800-\\uDFFF]$", "-", true},
      {"^[^a-\\uD800]$", "\ue000", true},
      {"^[^a-\\uD800]$", "b", false},
      {"[\\uD800-\\u{10FFFF}]", "\ue000", true},
      {"[\\uD800-\\u{10FFFF}]", "a", false},
      {"^[\\uD800-\\uDBFF\\uDC00-\\uDFFF]$", "-", true},  // \uDBFF\uDC00 is U+10FC00
      {"^[\\uD800-\\uDBFF\\uDC00-\\uDFFF]$", "\ue000", true},
      {"^[\\uD800-\\uDBFF\\uDC00-\\uDFFF]$", "a", false},
      {"^[\\uD83D\\uDE00-\\uD83D\\uDE4F]$", "\U0001F600", true},
      {"^[\\uD83D\\uDE00-\\uD83D\\uDE4F]$", "-", false},
      {"^[\\uD7FF-\\uDBFF-\\d]$", "-", true},  // after a range, `-` is itself
      {"^[\\uD7FF-\\uDBFF-\\d]$", "5", true},
      {"^[\\uD7FF-\\uDBFF-\\d]$", "a", false},
      // Brackets that only look like POSIX classes hold their characters.
      {"^[:alpha:]+$", "ha:", true},
      {"^[:alpha:]+$", "b", false},
      {"^[.a.]$", ".", true},
      {"^[=a=]$", "=", true},
      {"[^:alpha:]", "x", true},
      {"^[^:alpha:]$", "a", false},
      {"^([:a:])$", ":", true},
      {"^[^\\S:a:]$", " ", true},
      {"^[^\\S:a:]$", ":", false},
      // Only two \uHHHH escapes make a pair; \u{...} is one code point.
      {"^\\u{D83D}\\uDE00$", "\U0001F600", false},
      {"\\u{D83D}\\uDE00", "\U0001F600", false},
      {"^\\uD83D\\u{DE00}$", "\U0001F600", false},
      // A brace that starts no count is itself.
      {"^a{,2}$", "a{,2}", true},
      {"^a{,2}$", "aa", false},
      {"^a{ 2 }$", "a{ 2 }", true},
      {"^a{ 2 }$", "aa", false},
      {"^(?:a{,2})(?=)$", "a{,2}", true},
      {"^x{$", "x{", true},
      {"x{(?=)", "x{", true},
      {"^a{2,1x}$", "a{2,1x}", true},
      // A back reference to a group that has not taken part matches the
      // empty string.
      {"\\1()", "", true},
      {"(a)|\\1", "", true},
      {"(?:(a)|b)\\1", "b", true},
      {"^(?:(a)|b)\\1$", "b", true},
      {"^(?:(a)|b)\\1$", "ba", false},
      {"^(?:(a)|b)\\1$", "aa", true},
      {"^(?<x>a)?b\\k<x>$", "b", true},
      // A literal caret first in a negated class is a member, not syntax.
      {"^[^^\\S]$", "\t", true},
      {"^[^^\\S]$", "^", false},
      {"^[^^\\S]$", "a", false},
      {"^[^^\\u{1F600}\\S]$", "\t", true},
      {"^[^^\\u{1F600}\\S]$", "\U0001F600", false},
      {"^[\\S^]$", "^", true},
      {"^[\\S^]$", " ", false},
      {"^[a^]+$", "^a", true},
      // A group whose alternatives differ in length, then a lookaround or a
      // set: the match is found wherever it starts.
      {"(\\+|)[+\\d]+?\\d{5}(?!\\d)", "+12345", true},
      {"(bbbbbb|)a*b(?=)", "bbbbbb", true},
      {"(\\p{Sc}|)a*\\p{Sc}", "\u20ac", true},
      {"(\\p{Sc}|)a*\\p{Sc}", "a\u20ac", true},
      {"(\\p{Sc}|)a*\\p{Sc}", "a", false},
      {"(\\p{sc=Han}|)a*\\p{sc=Han}", "\u4e2d", true},
      {"(\\p{S}b|)a*\\p{S}", "\u00a9", true},
      {"abcd\\W{2}|xy", "xy", true},
      {"abcd\\W{2}|xy", "abcd!?", true},
      {"abcd\\W{2}|xy", "abcd!x", false},
      // A back reference repeated at least once, to a group that has not
      // taken part, matches the empty string (PCRE2's JIT fails it).
      {"a\\1{2}|(b)", "a", true},
      {"(?:(b)|a)\\1+", "a", true},
      {"(a)|\\1+", "b", true},
      {"(\\1+)", "", true},
      {"(a)|\\1{2,3}?c", "bc", true},
      {"(?<n>b)|a\\k<n>{2}", "a", true},
      {"^(?:(a)|b)\\1{2}$", "aaa", true},
      {"^(?:(a)|b)\\1{2}$", "b", true},
      {"^(?:(a)|b)\\1{2}$", "ba", false},
      // Repeated back references inside the group they name (the
      // possessive forms of these crashed PCRE2's JIT).
      {"(c\\1*){3,}", "ccc", true},
      {"(cac\\1*){3,}", "caccaccac", true},
      {"(\\W*\\1){3,}", "\u4e2d", true},
      {"( \\1[\\p{Lu}A-Z\\D]*|_){2,}", "  ", true},
      {"^(?<n>a\\k<n>)$", "a", true},
      {"^(?<\u00e9\u4e2d_1>x)\\k<\u00e9\u4e2d_1>+$", "xx", true},  // a name past ASCII
      {"(x<n>a)(?<n>b\\k<n>+)", "x<n>ab", true},  // the first group is no named one
      // A class holding \\s and \\S, however it is counted.
      {"^[\\s\\S]{0,10000}$", "x\n", true},
      {"^[\\s\\S]{1,65535}$", "", false},
      {"^(?!\\s)(?!.*\\s$)[\\s\\S]{1,500}$", "a b", true},
      {"^(?!\\s)(?!.*\\s$)[\\s\\S]{1,500}$", "a b ", false},
  };
  expect_verdicts(cases);
}

// Negated classes mixing the sets of \\d, \\w and \\s and their complements
// with Unicode properties and written members, each tried on characters
// from ASCII, Latin-1, past Latin-1, Han, emoji and line separators: the
// characters each holds, as ECMAScript (u flag) finds them. PCRE2 reads its
// own \\D and \\W in such a class as taking in characters past Latin-1.
TEST(Regex, ClassesOfSetsAndPropertiesHoldWhatEcmaScriptsDo) {
  const std::string_view probes[] = {"a", "5", "_", " ", "\u00e9", "\u00ff", "\u4e2d", "\U0001f600",
                                     "\u2028", "$", "\u20ac", "\u0663", "\u0100", "\u007f"};
  struct Case {
    std::string_view set;
    std::vector<std::string_view> members;  // of the probes
  };
  const Case cases[] = {
      {"[^\\D\\p{Sc}]", {"5"}},
      {"[^\\W\\p{L}]", {"5", "_"}},
      {"[^\\p{S}\\D]", {"5"}},
      {"[^\\S\\p{L}]", {" ", "\u2028"}},
      {"[^\\s\\P{L}]", {"a", "\u00e9", "\u00ff", "\u4e2d", "\u0100"}},
      {"[^\\d\\p{Lu}]", {"a", "_", " ", "\u00e9", "\u00ff", "\u4e2d", "\U0001f600", "\u2028", "$", "\u20ac", "\u0663", "\u007f"}},
      {"[^\\w\\P{Sc}]", {"$", "\u20ac"}},
      {"[\\D\\p{Sc}]", {"a", "_", " ", "\u00e9", "\u00ff", "\u4e2d", "\U0001f600", "\u2028", "$", "\u20ac", "\u0663", "\u0100", "\u007f"}},
      {"[^a\\D\\p{Sc}]", {"5"}},
      {"[^\\W\\p{Nd}]", {"a", "_"}},
      {"[^\\D\\P{Nd}]", {"5"}},
      {"[^\\s\\S\\p{L}]", {}},
      {"[^\\d\\D]", {}},
      {"[^\\w\\W]", {}},
      {"[^_\\W\\p{Ll}]", {"5"}},
      {"[^\\S\\P{Zl}]", {"\u2028"}},
      {"[^\\D\\u{1F600}]", {"5"}},
      {"[^\\W\\u4e2d-\\u{1F600}]", {"a", "5", "_"}},
      {"[\\W\\p{L}]", {"a", " ", "\u00e9", "\u00ff", "\u4e2d", "\U0001f600", "\u2028", "$", "\u20ac", "\u0663", "\u0100", "\u007f"}},
      {"[\\S\\p{Zs}]", {"a", "5", "_", " ", "\u00e9", "\u00ff", "\u4e2d", "\U0001f600", "$", "\u20ac", "\u0663", "\u0100", "\u007f"}},
      {"([a-\\u00ff][^\\p{S}\\D])", {}},  // two characters: no probe is both
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile("^" + std::string(c.set) + "$");
    ASSERT_TRUE(regex.has_value()) << c.set << ": " << regex.error();
    for (std::string_view probe : probes) {
      const bool member = std::find(c.members.begin(), c.members.end(), probe) != c.members.end();
      EXPECT_EQ(regex->search(probe) == Regex::Result::Match, member) << c.set << " on " << probe;
    }
  }
  auto pair = Regex::compile("([a-\\u00ff][^\\p{S}\\D])");
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(pair->search("z\u2029"), Regex::Result::NoMatch);
  EXPECT_EQ(pair->search("z7"), Regex::Result::Match);
}

// Inside a class, \\d, \\w and \\s and their complements are written out as
// ranges: over every character, each holds what it holds outside a class,
// and each complement exactly what the set does not.
TEST(Regex, ClassSetsHoldWhatTheEscapesDoOverEveryCharacter) {
  const std::string_view sets[] = {"\\d", "\\D", "\\w", "\\W", "\\s", "\\S"};
  std::vector<Regex> alone, in_class;
  for (std::string_view set : sets) {
    alone.push_back(*Regex::compile("^(?:" + std::string(set) + ")$"));
    in_class.push_back(*Regex::compile("^[" + std::string(set) + "]$"));
  }
  std::string character;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    character.clear();
    text::append_utf8(character, c);
    bool held[std::size(sets)];
    for (std::size_t k = 0; k < std::size(sets); ++k) {
      held[k] = in_class[k].search(character) == Regex::Result::Match;
      ASSERT_EQ(held[k], alone[k].search(character) == Regex::Result::Match) << sets[k] << " on U+" << std::hex
                                                                            << static_cast<std::uint32_t>(c);
    }
    for (std::size_t k = 0; k < std::size(sets); k += 2)
      ASSERT_NE(held[k], held[k + 1]) << sets[k] << " on U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Over generated classes of sets, properties and members: a character is in
// `[^X]` exactly when it is not in `[X]`.
TEST(Regex, ANegatedClassHoldsWhatTheClassDoesNot) {
  const std::string_view members[] = {
      "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\p{L}", "\\P{L}", "\\p{Sc}", "\\p{S}", "\\P{Nd}", "\\p{sc=Han}",
      "\\p{Zl}", "a", "_", "\\u00e9", "\\u4e2d", "0-9", "a-\\u00ff", "\\u{1F600}", "\\u007f", "\\u2028-\\u3000", "^",
  };
  const std::string_view characters[] = {
      "a", "Z", "5", "_", " ", "\t", "\u000b", "\u007f", "\u0080", "\u00a0", "\u00e9", "\u00ff", "\u0100", "\u0663",
      "\u1680", "\u2028", "\u2029", "\u202f", "\u3000", "\u4e2d", "\ufeff", "\U0001f600", "$", "\u20ac", "^", "\u00d7",
  };
  std::uint64_t state = 55;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  for (int round = 0; round < 300; ++round) {
    std::string set;
    for (std::size_t k = 0, n = 1 + next(3); k < n; ++k) set += members[next(std::size(members))];
    if (set.starts_with("^")) set.insert(0, "_");  // a caret first would negate the class
    auto in = Regex::compile("^[" + set + "]$");
    auto out = Regex::compile("^[^" + set + "]$");
    ASSERT_TRUE(in.has_value()) << set << ": " << in.error();
    ASSERT_TRUE(out.has_value()) << set << ": " << out.error();
    for (std::string_view c : characters) {
      EXPECT_NE(in->search(c) == Regex::Result::Match, out->search(c) == Regex::Result::Match) << "[" << set << "] on " << c;
    }
  }
}

// Shapes on which PCRE2 10.42's start-up shortcuts give a wrong "no match"
// (its JIT skipping starts after a group whose alternatives differ in
// length; its minimum length where a lookahead asserts the character the
// rest requires): each still answers as ECMAScript does.
TEST(Regex, ShortcutsThatWouldMissAMatchAreNotTaken) {
  const MatchCase cases[] = {
      {"(b|)a*b(?=)", "b", true},
      {"(b|)a*b(?=)", "xb", true},
      {"(b|)a*b(?=)", "ba", true},
      {"(b|)a*bc(?=)", "bc", true},
      {"(?:b|)[ab]*b(?=)", "ba", true},
      {"(b|)a*b(?=)", "c", false},
      {"(\\+|)[+\\d]+?\\d{2}(?!\\d)", "+12", true},  // what tells is a set's member
      {"(\\p{L}|)a*b(?=)", "b", true},
      {"([b]|)[a]*[b](?=)", "b", true},  // or a character only a class names
      {"(?=b)a*b", "b", true},
      {"(?=b)a?b", "b", true},
      {"(?=b)a?b", "ab", true},
      {"(?=b)a?b", "ac", false},
      {"(?=x)[a-z]*x", "x", true},
      {"(?=x)[a-z]*x", "yx", true},
      // So many other characters first that the subjects tried when the
      // pattern is set up hold no `b`: the minimum length still tells.
      {"(?:CDEFGHIJKLMNOPQRSTUVWXYZcdefgh){0}(?=b)a?b", "b", true},
  };
  expect_verdicts(cases);
}

// Patterns where a search of every start would run into the backtracking
// bound (empty alternatives repeated, before what never matches) but the
// minimum length or a required character turns the subject down at once:
// no match, as in ECMAScript.
TEST(Regex, ShortcutsDecideWhatBacktrackingCannot) {
  const MatchCase cases[] = {
      {"(|){31}[]c", "", false},
      {"(|){31}[]c", "x", false},
      {"([]?((||||){2}[\u00e9]?){0,2}){2}a{1}", "", false},
      {"([]?((||||){2}[\u00e9]?){0,2}){2}a{1}", "\u00e9\u00e9", false},
      {"((|\\W{1}){23}()*)+[]b", "", false},
      {"((|\\W{1}){23}()*)+[]b", "!!!!", false},
  };
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    EXPECT_EQ(regex->search(c.subject), Regex::Result::NoMatch) << c.pattern << " on " << c.subject;
  }
}

// Long subjects get a verdict, as from ECMAScript, however the answer is
// reached: a character every match needs is missing; a wider pattern finds
// no place to start; the search from every start that could hold a match
// fails at each at once, or finds it.
TEST(Regex, LongSubjectsGetTheVerdictOfEveryStart) {
  using R = Regex::Result;
  struct Case {
    std::string_view pattern;
    std::string subject;
    R expected;
  };
  const std::string xs(5000, 'x');
  std::string ten_thousand_bc;
  for (int i = 0; i < 5000; ++i) ten_thousand_bc += "bc";
  const Case cases[] = {
      {"(b|)a*b(?=)", std::string(4000, 'a'), R::NoMatch},
      {"(b|)a*b(?=)", std::string(100'000, 'a'), R::NoMatch},
      {"(b|)a*b(?=)", std::string(100'000, 'a') + "b", R::Match},
      {"(b|)a*b(?=)", "b" + std::string(100'000, 'a'), R::Match},
      {"(b|)a*b(?=)", std::string(4095, 'x') + "b", R::Match},  // the last start of 4 096 bytes
      {"(b|)a*b(?!c)", ten_thousand_bc, R::NoMatch},              // every start fails at once
      {"(b|)a*b(?!c)", ten_thousand_bc + "b", R::Match},
      {"(\\+|)[+\\d]+?\\d{2}(?!\\d)", xs, R::NoMatch},
      {"(\\+|)[+\\d]+?\\d{2}(?!\\d)", xs + "+12", R::Match},
      {"(\\+|)[+\\d]+?\\d{5}(?!\\d)", xs + "+12345", R::Match},
      {"(?=b)a?b", xs + "ab", R::Match},
      {"(?=b)a?b", xs + "ac", R::NoMatch},
      {"(bbbbbb|)a*b(?=)", xs + "bbbbbb", R::Match},
      {"(\\p{Sc}|)a*\\p{Sc}", xs + "\u20ac", R::Match},
      {"(\\p{Sc}|)a*\\p{Sc}", xs + "a", R::NoMatch},
      {"https://\\p{L}{3,}|mailto:\\p{L}", xs + " mailto:b", R::Match},
      {"https://\\p{L}{3,}|mailto:\\p{L}", xs + " mailto:1 https://ab", R::NoMatch},
      {"abcd\\W{2}|xy(?=)", xs + "xy", R::Match},
      {"\\p{L}+@", std::string(100'000, 'a'), R::NoMatch},
      {"\\p{L}+@", std::string(100'000, 'a') + "@", R::Match},
      {"[^@\\s]+@(?=[a-z])", std::string(100'000, 'a'), R::NoMatch},
      {"\\p{Lu}\\p{Ll}+q", std::string(100'000, 'q'), R::NoMatch},
      {"\\p{Lu}\\p{Ll}+q", std::string(100'000, 'q') + "Abq", R::Match},
      {"(a|a)*\\d(?=)", std::string(2000, 'a'), R::NoMatch},
      {"x\\W(?=)", std::string(1100, '-') + "x\x7f", R::Match},  // DEL is no word character
      {"(a)|\\1+", std::string(1100, 'b'), R::Match},
      {"\\d+(?=%)", std::string(100'000, '7'), R::NoMatch},
      {"\\d+(?=%)", std::string(100'000, '7') + "%", R::Match},
      {"\\w+(?=:)", std::string(100'000, 'w'), R::NoMatch},
      {"[A-Z]+(?=\\d)", std::string(100'000, 'Q'), R::NoMatch},
      {"[A-Z]+(?=\\d)", std::string(100'000, 'Q') + "1", R::Match},
      {"[A-Z]+(?=\\d)x", std::string(100'000, 'Q') + "1", R::NoMatch},
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    EXPECT_EQ(regex->search(c.subject), c.expected) << c.pattern << " on " << c.subject.size() << " bytes";
  }
}

// Subjects that a check costing one pass over them turns down, where a
// search of every start would cost the square of their length or run out
// of its bound: a character a positive lookahead needs is missing, or
// there are fewer characters than any match holds.
TEST(Regex, ChecksOfOnePassAnswerBeforeBacktracking) {
  struct Case {
    std::string_view pattern;
    std::string subject;
  };
  const Case cases[] = {
      {"\\d+(?=%)", std::string(20'000, '7')},
      {"\\w+(?=:)", std::string(20'000, 'w')},
      {"(?<=@)\\w+", std::string(20'000, 'w')},
      {"(a|a)*[bc]{50}(?=)", std::string(40, 'a')},
      {"(a|a)*[bc]{50}(?=)", std::string(49, 'b')},
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    const Regex::Trace trace = regex->trace(c.subject);
    EXPECT_EQ(trace.result, Regex::Result::NoMatch) << c.pattern << " on " << c.subject.size() << " bytes";
    EXPECT_FALSE(trace.backtracked) << c.pattern << " on " << c.subject.size() << " bytes";
  }
  // Bytes enough, characters too few: where backtracking runs out of its
  // bounds, the count of characters still gives the verdict.
  std::string two_byte_characters;
  for (int i = 0; i < 40; ++i) two_byte_characters += "\u00e9";
  for (std::string_view pattern : {"(\u00e9|\u00e9)*[bc]{50}(?=)", "(?:\u00e9|a){41}(?=)"}) {
    auto regex = Regex::compile(pattern);
    ASSERT_TRUE(regex.has_value()) << pattern;
    EXPECT_EQ(regex->search(two_byte_characters), Regex::Result::NoMatch) << pattern;
  }
}

// A search reads only the subject it is given, to its last byte: a view
// into a buffer that no terminator follows, where the wider pattern's first
// match is empty at the very end.
TEST(Regex, ASearchReadsOnlyItsSubject) {
  for (std::string_view pattern : {"(?!x)$", "(?<!x)$", "\\B$(?=)"}) {
    auto regex = Regex::compile(pattern);
    ASSERT_TRUE(regex.has_value()) << pattern;
    for (std::size_t size : {std::size_t{1024}, std::size_t{2000}}) {
      auto buffer = std::make_unique<char[]>(size);
      std::fill_n(buffer.get(), size, 'a');
      buffer[size - 2] = '\xC3';  // an é at the end
      buffer[size - 1] = '\xA9';
      EXPECT_EQ(regex->search(std::string_view(buffer.get(), size)), Regex::Result::Match) << pattern << " on " << size;
    }
  }
}

// A brace that starts no count reaches PCRE2 escaped, so that no release
// of it reads a count there (later ones read `{,2}` and `{ 2 }` as counts).
TEST(Regex, BracesThatStartNoCountAreWrittenEscaped) {
  const Written cases[] = {
      {"a{,2}", "a\\{,2}"}, {"a{ 2 }", "a\\{ 2 }"}, {"x{", "x\\{"}, {"a{2,1x}", "a\\{2,1x}"},
      {"a{2}{", "a{2}\\{"}, {"a{02,}", "a{2,}"},
  };
  expect_translations(cases);
}

TEST(Regex, BacktrackingIsBounded) {
  std::string subject(40, 'a');
  subject.push_back('b');
  // The linear-time matcher decides where backtracking would pass its bounds...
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

// Each pattern would send backtracking past its bounds on the failing prefix;
// the linear-time matcher answers on the tail, and must read the pattern as
// ECMA-262 does. Patterns it cannot read alike stay without an answer.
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

// Subjects on which backtracking explodes (a queue's tags rule over a tag
// that ends in a stray character, a doubled alternative): the linear-time
// matcher reads these patterns alike, so it answers and backtracking never
// runs, where it would spend its whole bound on each subject. Back
// references need backtracking: it still runs there, bounded.
TEST(Regex, BacktrackingRunsOnlyWherePatternsNeedIt) {
  const std::string bs(30, 'a');
  struct Case {
    std::string_view pattern;
    std::string subject;
    Regex::Result expected;
    bool backtracks;
  };
  using R = Regex::Result;
  const Case cases[] = {
      {"^([a-z]+\\s?)*$", "abcdefghijklmnopqrstuvwxyz!", R::NoMatch, false},
      {"^([a-z]+\\s?)*$", "abcdefghijklmnopqrstuvwxyz", R::Match, false},
      {"^([a-z]+\\s?)*$", "words separated by single spaces", R::Match, false},
      {"^(a|a)*$", bs + "b", R::NoMatch, false},
      {"^(a|a)*$", bs, R::Match, false},
      {"^(a+)+$", std::string(4000, 'a') + "!", R::NoMatch, false},
      {"(x+x+)+y", std::string(5000, 'x'), R::NoMatch, false},
      {"^(a+)+\\1$", bs + "b", R::TooComplex, true},
      {"^(a+)+\\1$", "aaaa", R::Match, true},
      {"^(?=a)(a|a)*$", bs + "b", R::TooComplex, true},
  };
  for (const Case& c : cases) {
    auto regex = Regex::compile(c.pattern);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error();
    for (int round = 0; round < 2; ++round) {  // the first search may build what later ones reuse
      Regex::Trace trace = regex->trace(c.subject);
      EXPECT_EQ(trace.result, c.expected) << c.pattern << " on " << c.subject;
      EXPECT_EQ(trace.backtracked, c.backtracks) << c.pattern << " on " << c.subject;
      EXPECT_EQ(trace.matcher, c.backtracks ? Regex::Matcher::Backtracking : Regex::Matcher::Linear) << c.pattern;
    }
  }
}

// PCRE2's interpreter over a pattern translated as Regex translates it,
// compiled with the options Regex gives, trying every start (none of
// PCRE2's start-up shortcuts, which have skipped starts that match): the
// reference for the backtracking matcher, whatever runs that. With
// `shortcuts`, those shortcuts are taken instead, under the JIT where the
// platform allows, to show where they would have gone wrong; `by_jit` runs
// the JIT over every start, to set it beside the interpreter.
class Interpreter {
 public:
  explicit Interpreter(std::string_view ecma_pattern, bool shortcuts = false, bool by_jit = false) {
    auto translated = translate_ecma_regex(ecma_pattern);
    if (!translated) return;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated->data()), translated->size(),
                              kPatternOptions | (shortcuts ? 0 : PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR),
                              &error, &offset, nullptr));
    if (code_) data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    jit_ = code_ && (shortcuts || by_jit) && pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;
    context_.reset(pcre2_match_context_create(nullptr));
    if (context_) pcre2_set_match_limit(context_.get(), kReferenceMatchLimit);
  }
  bool ok() const { return code_ && data_ && context_; }
  bool by_jit() const { return jit_; }
  Regex::Result search(std::string_view subject) const {
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = jit_ ? pcre2_jit_match(code_.get(), text, subject.size(), 0, 0, data_.get(), context_.get())
                  : pcre2_match(code_.get(), text, subject.size(), 0, 0, data_.get(), context_.get());
    if (rc >= 0) return Regex::Result::Match;
    return rc == PCRE2_ERROR_NOMATCH ? Regex::Result::NoMatch : Regex::Result::TooComplex;
  }

 private:
  struct Free {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
  };
  // Past this many steps from one start the reference gives no verdict, and
  // the case is left out: the suite's time stays that of a few seconds.
  static constexpr std::uint32_t kReferenceMatchLimit = 100'000;
  std::unique_ptr<pcre2_code, Free> code_;
  std::unique_ptr<pcre2_match_data, Free> data_;
  std::unique_ptr<pcre2_match_context, Free> context_;
  bool jit_ = false;
};

// Wherever the linear-time matcher answers, it must answer as backtracking
// does. The same pattern followed by an empty lookahead means the same but is
// left to backtracking, so the two matchers can be set side by side over
// subjects that probe what each reads differently elsewhere: Unicode, the
// ECMAScript sets of \s, \d and \w, word boundaries, anchors, classes and
// counted repetition (counts with leading zeros among them). Backtracking in
// turn must answer as PCRE2's interpreter does, which no JIT shortcut
// touches (an empty alternative after a non-empty one, say).
TEST(Regex, TheLinearTimeMatcherAgreesWithBacktracking) {
  const std::string_view patterns[] = {
      "^([a-z]+\\s?)*$", "^(a|a)*$", "(x+x+)+y", "^(?:[a-z]+-)*[a-z]+$", "\\s", "^\\s+$", "\\S\\s\\S",
      "^[\\s\\d]+$", "^[^\\s]+$", "^\\d+(?:\\.\\d+)?$", "\\D", "^\\w+$", "\\W", "[\\w-]{3}",
      "\\bb", "a\\b", "\\b", "^$", "^", "$", "a$", "^a", "(?:^|,)a(?:,|$)",
      "^.$", "^..$", ".{3}", "^[^a]$", "^[^a-z]*$", "[\\u00e0-\\u00ff]", "^[\\u{1F600}-\\u{1F64F}]$", "\\u00e9", "[\u00e9\U0001F600]",
      "^\\u{1F600}+$", "^[^]$", "^[^]{2}$", "a{2}", "^a{2,3}$", "^(?:ab){1,2}$", "^a{0}$", "a{2,}b", "^a{3}?$",
      "a+?b", "^(?:a|ab)(?:c|bcd)$", "^(a|b|)+$", "x{1000}", "^\\x41\\x{42}?$", "\\t|\\n|\\r|\\f|\\v",
      "^\\cJ$", "^\\0$", "[.]", "\\.", "^\\/\\-$", "a{", "}", "]", "^[\\]\\-]+$", "^[a-]+$",
      "[-a]", "[\\b]", "^(?:\\s*[,;]\\s*)+$", "^\\e$", "a{01}", "^\\d{02}$", "x{0,02}y", "a{01,}b", "^x{00}y$",
      "b{1,02}", "(b|)a*b", "(x|).+?z", "(?:a|)[^x]+?c", "^(?:a|)b*?$", "a{,2}", "^a{ 2 }$", "x{2,1x}",
      "[^\\S]", "^[\\s\\S]{0,3}$", "[^\\D]", "[^\\W_]", "^[^a\\S]$", "[\\S\\d]", "[^\\s\\w]",
  };
  const std::string_view backtracking_only[] = {
      "\\p{L}", "(a)\\1", "a(?=b)", "a(?!b)", "(?<=a)b", "\\B", "a*\\B", "\\Bb",
  };
  const std::string_view alphabet[] = {
      "a", "b", "c", "x", "y", "z", "A", "B", "0", "9", "_", "-", ".", ",", ";", "/", "]", "{", "}", " ", "\t",
      "\n", "\r", "\f", "\x0B", std::string_view("\0", 1), "\u00a0", "\u1680", "\u2000", "\u2028", "\u2029",
      "\u3000", "\ufeff", "\u00e9", "\u00e0", "\u0663", "\U0001F600", "\U0001F64F", "\U0001F680", "\b",
  };
  std::vector<std::string> subjects = {"", "aa", "aab", "ab", "abc", "abcd", "abbcd", "xxy", "xxxy", "a,a", ",a,",
                                       "a\u00e9b", "\u00e9\u00e9", "1.5", "12", "-\u00e9", "b", "xz", "ac", "bb",
                                       "a{01}", "1{02}", "x{0,02}y", "a{01,}b", "y", "x{00}y", "b{1,02}",
                                       "a{,2}", "a{ 2 }", "x{2,1x}"};
  std::uint64_t state = 4242;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int i = 0; i < 400; ++i) {
    std::string subject;
    for (std::size_t k = 0, n = next() % 7; k < n; ++k) subject.append(alphabet[next() % std::size(alphabet)]);
    subjects.push_back(std::move(subject));
  }
  // A group keeps each pattern off the fast path; a pattern the linear-time
  // matcher cannot read alike is left to backtracking.
  auto check = [&](std::string_view pattern, Regex::Matcher expected) {
    auto either = Regex::compile("(?:" + std::string(pattern) + ")");
    auto backtracking = Regex::compile("(?:" + std::string(pattern) + ")(?=)");
    const Interpreter interpreter("(?:" + std::string(pattern) + ")(?=)");
    ASSERT_TRUE(either.has_value()) << pattern << ": " << either.error();
    ASSERT_TRUE(backtracking.has_value()) << pattern << ": " << backtracking.error();
    ASSERT_TRUE(interpreter.ok()) << pattern;
    for (const std::string& subject : subjects) {
      Regex::Trace trace = either->trace(subject);
      Regex::Trace other = backtracking->trace(subject);
      ASSERT_EQ(trace.matcher, expected) << pattern << " on " << subject;
      ASSERT_EQ(other.matcher, Regex::Matcher::Backtracking) << pattern << " on " << subject;
      EXPECT_EQ(trace.result, other.result) << pattern << " on " << subject;
      EXPECT_EQ(other.result, interpreter.search(subject)) << pattern << " on " << subject;
    }
  };
  for (auto pattern : patterns) check(pattern, Regex::Matcher::Linear);
  for (auto pattern : backtracking_only) check(pattern, Regex::Matcher::Backtracking);
}

// Generated patterns of the shapes on which PCRE2's start-up shortcuts have
// skipped starts that match (a group whose alternatives differ in length, a
// repeated part, then a lookaround, a back reference or `\B`), over
// characters from sets a few probes would miss (symbols, currency, Han,
// letters past ASCII), searched in short subjects and in long ones that end
// in, or hold, a short one. Wherever the search of every start answers, the
// program answers alike; the shortcuts alone would not have.
TEST(Regex, AnswersAsTheSearchOfEveryStartOverGeneratedPatterns) {
  // Each pattern draws on a few of these, so that its parts share
  // characters as the shapes above do.
  const std::string_view atoms[] = {
      "a", "b", "x", "\\+", "\\d", "1", "[+\\d]", "[ab]", "[^a]", "\\p{Sc}", "\\p{S}", "\\p{L}", "\\p{Lu}", "\\W",
      "\\w", "\u20ac", "\u4e2d", "\\p{sc=Han}", ".", "\\s", "[^\\S]", "\u00e9", "(?:ab|b)", "[\\p{Sc}a]",
  };
  const std::string_view counts[] = {"", "", "", "*", "+", "?", "*?", "+?", "??", "{2}", "{1,3}", "{3,}", "{5}"};
  const std::string_view tails[] = {"(?=)", "(?=@)", "(?!@)", "(?<=@)", "(?<!@)", "\\1", "\\B", "\\b", "$", "", "\\1@"};
  const std::string_view letters[] = {"a", "b", "x", "+", "1", "2", "\u20ac", "$", "\u4e2d", "\u00a9", " ", "\u00e9",
                                      "-", "A"};
  std::uint64_t state = 2026;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  auto pick = [&](auto& from) { return std::string(from[next(std::size(from))]); };
  std::vector<std::string> alphabet;  // a pattern's letters, then a few others
  auto short_subject = [&] {
    std::string subject;
    for (std::size_t k = 0, n = next(8); k < n; ++k) subject += alphabet[next(alphabet.size())];
    return subject;
  };
  int checked = 0, shortcut_misses = 0;
  for (int round = 0; round < 800; ++round) {
    std::vector<std::string> own;  // the atoms this pattern draws on
    for (std::size_t k = 0, n = 2 + next(2); k < n; ++k) own.push_back(pick(atoms));
    auto part = [&] { return own[next(own.size())]; };
    std::string pattern;
    if (next(4) == 0) pattern += "(?=" + part() + ")";
    pattern += "(";
    for (std::size_t k = 0, n = 1 + next(6); k < n; ++k) pattern += part();
    pattern += "|";
    for (std::size_t k = 0, n = next(2); k < n; ++k) pattern += part();
    pattern += ")";
    for (std::size_t k = 0, n = 1 + next(3); k < n; ++k) pattern += part() + pick(counts);
    std::string tail = pick(tails);
    if (auto at = tail.find('@'); at != std::string::npos) tail.replace(at, 1, part());
    pattern += tail;
    // Subjects of characters the pattern's sets hold, and a few others.
    alphabet.clear();
    for (std::string_view letter : letters) {
      bool named = false;
      for (const std::string& atom : own) {
        auto set = Regex::compile("^" + atom + "$");
        named = named || (set && set->search(letter) == Regex::Result::Match);
      }
      if (named || next(4) == 0) alphabet.emplace_back(letter);
    }
    if (alphabet.empty()) alphabet.emplace_back(pick(letters));
    auto regex = Regex::compile(pattern);
    const Interpreter every_start(pattern);
    const Interpreter shortcuts(pattern, true);
    ASSERT_EQ(regex.has_value(), every_start.ok()) << pattern;
    if (!regex) continue;  // a lookbehind of no fixed length, which PCRE2 refuses
    ASSERT_TRUE(shortcuts.ok()) << pattern;
    std::vector<std::string> subjects;
    for (int k = 0; k < 16; ++k) subjects.push_back(short_subject());
    for (int k = 0; k < 2; ++k) {
      std::string filler;
      const std::string unit = alphabet[next(alphabet.size())] + (k ? alphabet[next(alphabet.size())] : "");
      while (filler.size() < 1100) filler += unit;
      const std::string witness = short_subject() + short_subject();
      subjects.push_back(k ? filler + witness + filler : filler + witness);
    }
    for (const std::string& subject : subjects) {
      const Regex::Result expected = every_start.search(subject);
      if (expected == Regex::Result::TooComplex) continue;
      ++checked;
      if (expected == Regex::Result::Match && shortcuts.search(subject) == Regex::Result::NoMatch) ++shortcut_misses;
      const Regex::Result got = regex->search(subject);
      if (got != Regex::Result::TooComplex) {
        EXPECT_EQ(got, expected) << pattern << " on " << subject.size() << " bytes ending \""
                                 << subject.substr(subject.size() - std::min<std::size_t>(subject.size(), 24)) << '"';
      }
    }
  }
  EXPECT_GT(checked, 10'000);
  EXPECT_GT(shortcut_misses, 20);  // the generated shapes are those the shortcuts get wrong
  std::printf("%d searches checked; the start-up shortcuts alone would have missed %d matches\n", checked,
              shortcut_misses);
}

// Generated patterns of back references (to groups set and unset, named
// and numbered, repeated by every kind of quantifier, inside alternations,
// optional and repeated groups and lookarounds), searched by PCRE2's JIT
// and by its interpreter, both trying every start: they agree on every
// subject where both answer, and the program answers alike. PCRE2's JIT
// fails a back reference to a group that has not taken part when it repeats
// it at least once, which the translation writes so that it does not.
TEST(Regex, TheJitAnswersAsTheInterpreterOnBackReferences) {
  std::uint64_t state = 5150;
  auto next = [&](std::size_t below) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % below;
  };
  const std::string_view quantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{1,}", "{0,2}", "{1,3}", "{3}",
                                          "*?", "+?", "??", "{2,}?", "{1,2}?"};
  const std::string_view lookarounds[] = {"(?=", "(?!", "(?<=", "(?<!"};
  int groups = 0;
  std::function<std::string(int)> alternation;
  auto atom = [&](int depth) -> std::string {
    std::string text;
    switch (next(depth > 3 ? 4 : 10)) {
      case 0: text = "a"; break;
      case 1: text = "b"; break;
      case 2: text = "\u00e9"; break;
      case 3:
        if (groups == 0) {
          text = "c";
        } else {
          const std::string group = std::to_string(1 + next(static_cast<std::size_t>(groups)));
          text = next(4) == 0 ? "\\k<n" + group + ">" : "\\" + group;
          if (next(5) == 0) text = "(?:" + text + ")";
        }
        break;
      case 4: case 5: {
        const std::string name = "n" + std::to_string(++groups);
        text = (next(2) ? "(?<" + name + ">" : "(") + alternation(depth + 1) + ")";
        break;
      }
      case 6: text = "(?:" + alternation(depth + 1) + ")"; break;
      case 7: {
        const std::string_view opening = lookarounds[next(std::size(lookarounds))];
        text = std::string(opening) + alternation(depth + 1) + ")";
        if (opening.starts_with("(?<")) return text;  // ECMAScript repeats no lookbehind
        break;
      }
      default: text = "[ab]"; break;
    }
    return text + std::string(quantifiers[next(std::size(quantifiers))]);
  };
  alternation = [&](int depth) {
    std::string text;
    for (std::size_t k = 0, n = 1 + next(3); k < n; ++k) {
      if (k) text += '|';
      for (std::size_t j = 0, m = next(4); j < m; ++j) text += atom(depth + 1);
    }
    return text;
  };
  const std::string_view letters[] = {"a", "b", "c", "\u00e9"};
  int patterns = 0, searches = 0;
  for (int round = 0; round < 3000; ++round) {
    groups = 0;
    const std::string pattern = alternation(0);
    auto regex = Regex::compile(pattern);
    const Interpreter interpreter(pattern);
    const Interpreter jit(pattern, false, true);
    ASSERT_EQ(regex.has_value(), interpreter.ok()) << pattern;
    if (!regex) continue;  // a name or a group that is not there, or a lookbehind of no fixed length
    ASSERT_TRUE(jit.by_jit()) << pattern;
    ++patterns;
    std::vector<std::string> subjects;
    for (int k = 0; k < 12; ++k) {
      std::string subject;
      for (std::size_t j = 0, n = next(6); j < n; ++j) subject += letters[next(std::size(letters))];
      subjects.push_back(std::move(subject));
    }
    std::string filler;
    while (filler.size() < 1100) filler += letters[next(std::size(letters))];
    subjects.push_back(filler + subjects.front());
    for (const std::string& subject : subjects) {
      const Regex::Result expected = interpreter.search(subject);
      const Regex::Result by_jit = jit.search(subject);
      if (expected == Regex::Result::TooComplex) continue;
      ++searches;
      if (by_jit != Regex::Result::TooComplex) {
        EXPECT_EQ(by_jit, expected) << pattern << " on \"" << subject << '"';
      }
      const Regex::Result got = regex->search(subject);
      if (got != Regex::Result::TooComplex) {
        EXPECT_EQ(got, expected) << pattern << " on \"" << subject << '"';
      }
    }
  }
  EXPECT_GT(patterns, 2000);
  EXPECT_GT(searches, 20'000);
}

// A pattern whose automaton has more states than the linear-time matcher's
// memory holds (one for each choice of `a`s among the last 400 characters):
// on these subjects it runs out of that memory and falls back to a slower
// linear method, which must answer the same.
TEST(Regex, TheLinearTimeMatcherAnswersAlikePastItsMemory) {
  std::string subject;
  std::uint64_t state = 99;
  for (int i = 0; i < 8000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    subject.push_back((state >> 40) & 1 ? 'a' : 'b');
  }
  std::string ends_in_a_match = subject;
  ends_in_a_match[ends_in_a_match.size() - 401] = 'a';
  ends_in_a_match.push_back('c');
  std::string ends_without = subject;
  ends_without[ends_without.size() - 401] = 'b';
  ends_without.push_back('c');
  const std::string pattern = "^(?:a|b)*a(?:a|b){400}c";
  auto linear = Regex::compile(pattern);
  auto backtracking = Regex::compile(pattern + "(?=)");
  ASSERT_TRUE(linear.has_value() && backtracking.has_value());
  using R = Regex::Result;
  struct Case {
    const std::string* subject;
    R expected;
    R by_backtracking;  // which gives up where it must try every `a`
  };
  const Case cases[] = {
      {&subject, R::NoMatch, R::NoMatch},  // no `c`: backtracking need not try
      {&ends_in_a_match, R::Match, R::Match},
      {&ends_without, R::NoMatch, R::TooComplex},
  };
  for (const Case& c : cases) {
    Regex::Trace trace = linear->trace(*c.subject);
    EXPECT_EQ(trace.matcher, Regex::Matcher::Linear);
    EXPECT_EQ(trace.result, c.expected);
    EXPECT_EQ(backtracking->trace(*c.subject).result, c.by_backtracking);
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
      "^x{2}y{0,2}z", "^$", "^[\\]\\-]+$", "^a*?$", "^[+-\\d]+$", "^[\\w-.]{2,}$", "^[\\d-a-c]*$",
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
  for (std::string_view beside_a_set : {"^[+-\\d]+$", "^[\\w-.]{2,}$", "^[\\d-a-c]*$"})
    EXPECT_TRUE(SimplePattern::parse(beside_a_set).has_value()) << beside_a_set;
  EXPECT_FALSE(SimplePattern::parse("^a*a$").has_value());  // greedy would be wrong here
  EXPECT_FALSE(SimplePattern::parse("a+$").has_value());    // not anchored at the start
}

}  // namespace
}  // namespace qm::jsonschema
