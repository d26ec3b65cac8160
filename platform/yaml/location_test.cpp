#include "platform/yaml/location.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/yaml/reader.h"

namespace qm::yaml {
namespace {

TEST(YamlLocation, CountsLinesAndCharacters) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::uint32_t line, column;
  };
  const Case cases[] = {
      {"abc", 0, 1, 1},
      {"abc", 2, 1, 3},
      {"ab\ncd", 4, 2, 2},
      {"ab\r\ncd", 4, 2, 1},
      {"ab\rcd", 4, 2, 2},
      {"\xc3\xa9\xc3\xa9:x", 5, 1, 4},            // two-byte characters count once
      {"a\xc2\x85" "b", 3, 2, 1},                 // U+0085 breaks a line
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", 7, 3, 1},  // so do U+2028 and U+2029
      {"ab", 99, 1, 3},
  };
  for (const auto& c : cases) {
    Location at = location_at(c.text, c.offset);
    EXPECT_EQ(at.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(at.column, c.column) << c.text << " @" << c.offset;
  }
  EXPECT_EQ(location_suffix("abc", 0), "");
  EXPECT_EQ(located("boom", "a\nbc", 3), "boom at line 2 column 2");
}

// The parser and location_at must agree, so that a refusal found while
// reading a record stands where a syntax error at the same place would.
TEST(YamlLocation, AgreesWithTheParser) {
  const std::string texts[] = {
      "\xc3\xa9: [\xc3\xbc, @]",
      "a: 1\r\n\xc2\x85" "b: @",
      "- \xe2\x80\xa8- x: @",
      "a: 1\rb:\r  - [\xf0\x9f\x98\x80, @]",
      "\xef\xbb\xbf" "a: @",
  };
  for (const auto& t : texts) {
    auto r = parse(t);
    ASSERT_FALSE(r.has_value()) << t;
    EXPECT_EQ(r.error().message, "found character that cannot start any token" + location_suffix(t, t.find('@')) +
                                     ", while scanning for the next token")
        << t;
  }
}

}  // namespace
}  // namespace qm::yaml
