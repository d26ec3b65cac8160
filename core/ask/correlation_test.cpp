/*
 * Pins down the checks and the minting of correlations, addresses and askers by their exact
 * results. Tables pair a text with the reason expected, null meaning accepted, and some rows break
 * two rules at once to fix which one is reported. Full messages are compared as well, so a change
 * of wording fails here.
 */
#include "core/ask/correlation.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::ask {
namespace {

TEST(Correlation, MintedFromRandomBytesHasItsFormAndPassesTheCheck) {
  std::array<std::uint8_t, 16> bytes{};
  // Gives every byte two different hex digits, so swapped halves or a wrong byte order would show.
  // The values run 0a, 1b, 2c and so on; the last is 15 * 17 + 10 = 265, which the cast wraps to
  // 9, and its "09" also proves that a leading zero is kept.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17 + 0x0a);
  const Correlation c = correlation_from_random(bytes);
  EXPECT_EQ(c.text(), "c-0a1b2c3d4e5f708192a3b4c5d6e7f809");
  ASSERT_TRUE(check_correlation(c.text()));
}

// The text of "-" and 128 letters is 129 long and also starts wrongly; the length must win. The
// last row shows that a letter outside ASCII is refused.
TEST(Correlation, CheckGivesTheFirstFailingReason) {
  struct Row {
    std::string text;
    const char* reason;  // nullptr: accepted
  };
  const std::vector<Row> rows = {
      {std::string(128, 'a'), nullptr},
      {"a.b_c:d-9", nullptr},
      {std::string(129, 'a'), "it is longer than a correlation can be"},
      {"-" + std::string(128, 'a'), "it is longer than a correlation can be"},
      {"", "it is empty"},
      {"-a", "it does not start with a letter or a digit"},
      {".a", "it does not start with a letter or a digit"},
      {"_a", "it does not start with a letter or a digit"},
      {":a", "it does not start with a letter or a digit"},
      {"a b", "it carries a character a correlation does not"},
      {"a/b", "it carries a character a correlation does not"},
      {"a\xc3\xa9", "it carries a character a correlation does not"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto checked = check_correlation(row.text);
    // Null has to be handled first, since the other branch compares the reason as a string.
    if (row.reason == nullptr) {
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked->text(), row.text);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().reason, row.reason);
    }
  }
}

TEST(Correlation, RefusalMessageQuotesTheText) {
  const auto checked = check_correlation("a b");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "\"a b\" is not a correlation: it carries a character a correlation does not; a correlation is the token "
            "`ask` printed: 1 to 128 ASCII letters, digits, `.`, `_`, `:` and `-`, starting with a letter or a digit");
}

// Several rows break two rules: 600 spaces are blank and too long, a tab is blank and a control
// character, and blank wins each time. "topic\n" shows that a trailing newline is refused, not
// trimmed away.
TEST(Address, CheckCountsBytesAndRefusesBlankAndControlCharacters) {
  struct Row {
    std::string text;
    const char* reason;
  };
  const std::vector<Row> rows = {
      {std::string(512, 'x'), nullptr},
      {std::string(256, '\xc3') , nullptr},  // placeholder replaced below
      {std::string(513, 'x'), "it is longer than an address can be"},
      {"   ", "it is blank"},
      {"\t", "it is blank"},
      {std::string(600, ' '), "it is blank"},
      {"a\tb", "it carries a control character"},
      {"a\nb", "it carries a control character"},
      {"topic\n", "it carries a control character"},
      {"  spaced words  ", nullptr},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string text = rows[i].text;
    if (i == 1) {  // 256 two-byte characters: 512 bytes, accepted; one more ASCII byte is refused
      text.clear();
      for (int k = 0; k < 256; ++k) text += "\xc3\xa9";
      ASSERT_TRUE(check_address(text));
      // This text has 257 characters but 513 bytes, so a limit counted in characters would let it
      // through.
      EXPECT_EQ(check_address(text + "x").error().reason, std::string("it is longer than an address can be"));
      continue;
    }
    SCOPED_TRACE(text);
    const auto checked = check_address(text);
    if (rows[i].reason == nullptr) {
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked->text(), text);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().reason, rows[i].reason);
    }
  }
}

TEST(Asker, KeptAsGivenAndRefusedWhenBlankOrNotText) {
  const auto spaced = check_asker(" planner ", "--asker");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->text(), " planner ");
  // Askers that differ only in surrounding spaces must stay two askers.
  EXPECT_NE(*spaced, *check_asker("planner", "--asker"));

  const auto blank = check_asker("   ", "--asker");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().kind, AskerError::Kind::Blank);
  EXPECT_EQ(blank.error().message(),
            "--asker is set to a blank value, which names no asker; leave it unset for a session that listens on its "
            "own, or set it to the one value every session of this asker carries");

  // Not UTF-8 is refused before the blank test.
  const auto raw = check_asker_bytes("\xed\xa0\x80", "--asker");
  // ED A0 80 would decode to the surrogate U+D800, which UTF-8 does not allow.
  ASSERT_FALSE(raw);
  EXPECT_EQ(raw.error().kind, AskerError::Kind::NotText);
  // A space is valid UTF-8, so it passes the first test and is refused by the blank test behind
  // it.
  EXPECT_EQ(check_asker_bytes(" ", "QUILLMERE_ASKER").error().kind, AskerError::Kind::Blank);
}

// Entries are looked up by position, so reordering the `push_back` calls in `correlation_schema`
// fails here.
TEST(Correlation, SchemaKeysInOrder) {
  const json::Value schema = correlation_schema();
  const json::Object& o = schema.as_object();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].key, "type");
  EXPECT_EQ(o[1].key, "description");
  EXPECT_EQ(o[2].value, json::Value("^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$"));
}

}  // namespace
}  // namespace qm::ask
