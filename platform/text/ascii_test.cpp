/*
 * Runs the character classes, hexadecimal values and case mapping over all 256 byte values,
 * comparing each with an expectation computed another way, then tries the string functions on a
 * few examples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace qm::text {
namespace {

// Every byte against the class written out in full.
TEST(AsciiClasses, HoldExactlyTheirBytes) {
  const std::string digits = "0123456789";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Class {
    const char* name;
    bool (*test)(char);
    std::string members;
  } classes[] = {
      {"digit", is_ascii_digit, digits},
      {"lower", is_ascii_lower, lower},
      {"upper", is_ascii_upper, upper},
      {"letter", is_ascii_letter, lower + upper},
      {"alphanumeric", is_ascii_alphanumeric, digits + lower + upper},
      {"hex digit", is_ascii_hex_digit, digits + "abcdefABCDEF"},
      {"lower hex digit", is_lower_hex_digit, digits + "abcdef"},
      {"white space", is_ascii_white_space, " \t\n\v\f\r"},
  };
  for (const auto& c : classes) {
    for (int byte = 0; byte < 256; ++byte) {
      // Where `char` is signed, bytes from 128 up become negative here, which checks that the
      // range comparisons reject them too.
      const char ch = static_cast<char>(byte);
      // Searching for a single `char` treats byte 0 as an ordinary character, so it is found in no
      // member list.
      EXPECT_EQ(c.test(ch), c.members.find(ch) != std::string::npos) << c.name << " " << byte;
    }
  }
}

TEST(AsciiHexValue, EachHexDigitHasItsValueAndEveryOtherByteNone) {
  const std::string_view lower = "0123456789abcdef", upper = "0123456789ABCDEF";
  for (int byte = 0; byte < 256; ++byte) {
    const char ch = static_cast<char>(byte);
    // `npos` is the largest value, so the minimum is whichever search succeeded: `B` gives
    // min(npos, 11) = 11, a digit the same position twice, and any other byte `npos`.
    const auto at = std::min(lower.find(ch), upper.find(ch));
    EXPECT_EQ(ascii_hex_value(ch), at == std::string_view::npos ? -1 : static_cast<int>(at)) << byte;
  }
}

TEST(AsciiCase, OnlyAsciiLettersChange) {
  for (int byte = 0; byte < 256; ++byte) {
    const char ch = static_cast<char>(byte);
    const bool upper = byte >= 'A' && byte <= 'Z', lower = byte >= 'a' && byte <= 'z';
    // 32 is the distance between the cases in ASCII: `A` is 65 and `a` is 97.
    EXPECT_EQ(to_ascii_lower(ch), upper ? static_cast<char>(byte + 32) : ch) << byte;
    EXPECT_EQ(to_ascii_upper(ch), lower ? static_cast<char>(byte - 32) : ch) << byte;
  }
  EXPECT_EQ(to_ascii_lower("HTTPS://Ex\xC3\x89.org"), "https://ex\xC3\x89.org");
  EXPECT_TRUE(equal_ignoring_ascii_case("ETag", "etag"));
  EXPECT_FALSE(equal_ignoring_ascii_case("ETag", "etags"));
  // The second bytes, 0x89 and 0xA9, differ by 0x20 just as ASCII cases do, so a comparison that
  // ignored that bit in every byte would wrongly match them.
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_TRUE(starts_with_ignoring_ascii_case("FILE:///x", "file://"));
  // The text has 5 bytes and the prefix 7, so it is refused on length.
  EXPECT_FALSE(starts_with_ignoring_ascii_case("FILE:", "file://"));
  EXPECT_TRUE(starts_with_ignoring_ascii_case("anything", ""));
}

}  // namespace
}  // namespace qm::text
