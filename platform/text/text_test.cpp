// Tests of UTF-8 decoding, the Unicode properties, trimming (Unicode and
// ASCII) and the quoted form.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii.h"
#include "platform/text/decimal.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"
#include "platform/text/utf8.h"
#include "platform/text/word_error.h"

namespace qm::text {
namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9t\xc3\xa9", true},              // été
      {"\xf0\x9f\x98\x80", true},               // U+1F600
      {"\xf4\x8f\xbf\xbf", true},               // U+10FFFF
      {std::string("a\0b", 3), true},           // NUL is text
      {"\x80", false},                          // stray continuation byte
      {"\xc3", false},                          // truncated
      {"\xc0\x80", false},                      // overlong NUL
      {"\xe0\x80\xaf", false},                  // overlong slash
      {"\xed\xa0\x80", false},                  // surrogate U+D800
      {"\xf4\x90\x80\x80", false},              // above U+10FFFF
      {"\xff", false},
      {"ok\xe2\x82", false},                    // truncated at the end
      {"0123456789abcdef\xc3\xa9xyz", true},   // long ASCII runs around a character
      {"0123456789\xff", false},                // an invalid byte after a long ASCII run
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << quoted_form(c.text);
}

TEST(Utf8, ABytePastAsciiIsSeenAtEveryPlaceInALongRun) {
  // ASCII is skipped many bytes at a time: whatever stands where, at
  // whatever place in the run, is still read.
  for (std::size_t at = 0; at < 80; ++at) {
    std::string text(80, 'a');
    text[at] = '\xff';
    EXPECT_FALSE(is_valid_utf8(text)) << "an invalid byte at " << at;
    text.replace(at, 1, "\xc3\xa9");
    EXPECT_TRUE(is_valid_utf8(text)) << "a character at " << at;
    text.resize(at + 1);  // the character cut short
    EXPECT_FALSE(is_valid_utf8(text)) << "a character cut short at " << at;
  }
}

TEST(Utf8, DecodeReportsInvalidBytesOneByOne) {
  const std::string text = "\xe2\x82" "A\xe2\x82\xac";
  Decoded d = decode_utf8(text, 0);
  EXPECT_FALSE(d.valid);
  EXPECT_EQ(d.code, 0xE2u);
  EXPECT_EQ(d.length, 1u);
  d = decode_utf8(text, 3);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.code, 0x20ACu);
  EXPECT_EQ(d.length, 3u);
}

TEST(Utf8, EncodeRoundTripsAndLossyReplaces) {
  std::string out;
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf");
  EXPECT_TRUE(is_valid_utf8(out));
  EXPECT_EQ(to_lossy_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

TEST(Unicode, WhiteSpace) {
  for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u,
                     0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : {0x08u, 0x1Cu, 0x41u, 0x180Eu, 0x200Bu, 0xFEFFu, 0x10FFFFu})
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

// ID_Start and ID_Continue: letters past ASCII and the BMP begin an
// identifier; digits, `_`, marks and the joiners only go on one.
TEST(Unicode, IdentifierCharacters) {
  struct Case {
    char32_t c;
    bool start;
    bool goes_on;
  };
  const Case cases[] = {
      {U'a', true, true},       {U'Z', true, true},      {U'0', false, true},       {U'_', false, true},
      {U'$', false, false},     {U'-', false, false},    {U' ', false, false},      {0xE9, true, true},
      {0x4E2D, true, true},     {0x1D4D1, true, true},   {0x0301, false, true},     {0x0663, false, true},
      {0x2118, true, true},     {0x00B7, false, true},
      {0x1F600, false, false},  {0x10FFFF, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_id_start(c.c), c.start) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_id_continue(c.c), c.goes_on) << std::hex << static_cast<unsigned>(c.c);
  }
}

// Every name a script has, exactly as written: no other spelling.
TEST(Unicode, ScriptNames) {
  for (std::string_view name : {"Latin", "Latn", "Han", "Hani", "Old_Italic", "Ital", "Inherited", "Zinh", "Qaai",
                                "Coptic", "Qaac", "Common", "Zyyy", "Unknown", "Zzzz"})
    EXPECT_TRUE(is_script_name(name)) << name;
  for (std::string_view name : {"", "latin", "LATIN", "Lat_in", "Old Italic", "Latin ", "sc", "Lu", "Letter", "Xan"})
    EXPECT_FALSE(is_script_name(name)) << name;
}

TEST(Unicode, TrimAndBlank) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t a b \n", "a b"},
      {"\xe3\x80\x80x\xc2\xa0", "x"},  // ideographic space, no-break space
      {"\xe2\x80\x8bx", "\xe2\x80\x8bx"},  // a zero-width space is not white space
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << quoted_form(c.text);
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << quoted_form(c.text);
  }
}

TEST(Ascii, TrimTakesOnlyTheSixAsciiSpaces) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\r\n 3600 \t", "3600"},
      {" a b ", "a b"},  // inner blanks stay
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // a no-break space is not ASCII
      {"\x1cx\x00", "\x1cx\x00"},  // nor are other control bytes
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ascii_white_space(c.text), c.trimmed) << quoted_form(c.text);
}

TEST(Decimal, OneOptionalPlusThenDigitsThatFit64Bits) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+42", 42},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // one past
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a digit of another script
  };
  for (const auto& c : cases) EXPECT_EQ(parse_plus_decimal(c.text), c.value) << quoted_form(c.text);
}

TEST(Quote, Table) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"billing.invoice", R"("billing.invoice")"},
      {"it's", R"("it's")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {std::string("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                      // NEL, a control character
      {"a b", R"("a b")"},                              // the space stays
      {"a\xc2\xa0" "b", R"("a\u{a0}b")"},               // no-break space, a separator
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},
      {"\xe2\x80\x8b\xef\xbb\xbf", R"("\u{200b}\u{feff}")"},  // format characters
      {"\xee\x80\x80", R"("\u{e000}")"},                // private use
      {"\xcd\xb8", R"("\u{378}")"},                     // unassigned
      {"e\xcc\x81", R"("e\u{301}")"},                   // combining acute accent (Grapheme_Extend)
      {"\xe2\x80\x8d", R"("\u{200d}")"},                // zero-width joiner
      {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80", "\"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80\""},
      {"a\xff" "b", R"("a\u{ff}b")"},
      {"\xe2\x82", R"("\u{e2}\u{82}")"},
      {"\xed\xa0\x80", R"("\u{ed}\u{a0}\u{80}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_form(c.text), c.expected);
}

TEST(WordError, MessageQuotesTheWord) {
  const WordError e{"Bad\tcodec", "a codec name", "it does not start with a lowercase letter"};
  EXPECT_EQ(e.message(), R"("Bad\tcodec" is not a codec name: it does not start with a lowercase letter)");
}

}  // namespace
}  // namespace qm::text
