// The byte tests that let a log read skip lines unparsed: each case pairs a
// line with what may be in it, and a skipped line must be one that cannot
// hold the value in any JSON spelling. Each runs on every processor path the
// build and this machine have.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/log_scan/sieve.h"
#include "platform/text/processor_test_support.h"

namespace qm::queue {
namespace {

using StringSieveTest = text::EveryPath;
using AheadSieveTest = text::EveryPath;
using UnsignedSieveTest = text::EveryPath;
using LeadingIdTest = text::EveryPath;
using IdCeilingTest = text::EveryPath;

TEST_P(StringSieveTest, SkipsOnlyLinesWithoutAnySpellingOfTheText) {
  struct Case {
    std::string_view line;
    bool may_hold;
  };
  const StringSieve sieve("c-1a");
  const Case cases[] = {
      {R"({"correlation":"c-1a"})", true},
      {R"({"correlation":"c-1ab"})", false},         // a longer text
      {R"({"correlation":"xc-1a"})", false},
      {R"({"note":"about c-1a"})", false},           // inside another string, not the whole of it
      {R"({"correlation":"c-\u0031a"})", true},      // spelled with a \u escape
      {R"({"correlation":"\u0063-1a"})", true},
      {R"({"x":"\\u0063-1a"})", true},               // an escaped backslash then `u`: may still be parsed
      {R"({"note":"line\nbreak","c":"c-1b"})", false}, // short escapes cannot spell any byte of the text
      {R"({"note":"say \"c-1a\""})", false},         // escaped quotes around it: a longer string
      {R"({"a":"","c-1a":""})", true},               // as a key: a wasted parse, never a miss
      {R"("c-1a")", true},
      {"c-1a", false},
      {"", false},
      {R"(\)", false},
      {R"(\u)", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sieve.may_hold(c.line), c.may_hold) << c.line;

  // Texts a short escape can spell bytes of are never skipped on.
  EXPECT_TRUE(StringSieve("a/b").may_hold(R"({"x":1})"));
  EXPECT_TRUE(StringSieve("a\"b").may_hold(R"({"x":1})"));
  EXPECT_TRUE(StringSieve("").may_hold(R"({"x":1})"));
  EXPECT_FALSE(StringSieve("queued").may_hold(R"({"event":"claimed","id":1})"));
  EXPECT_TRUE(StringSieve("queued").may_hold(R"({"event":"queued","id":1})"));
}

TEST_P(StringSieveTest, FindsTheTextWhereverTheSweepMeetsIt) {
  // Every start of the quoted text across a line longer than one sweep step,
  // with and without a \u escape after it.
  const std::string text = "c-0123456789abcdef";
  const StringSieve sieve(text);
  for (std::size_t pad = 0; pad < 48; ++pad) {
    const std::string line = std::string(pad, 'x') + "\"" + text + "\"" + std::string(pad % 7, 'y');
    EXPECT_TRUE(sieve.may_hold(line)) << line;
    std::string cut = line;
    cut.pop_back();
    if (pad % 7 == 0) {
      EXPECT_FALSE(sieve.may_hold(cut)) << cut;  // the closing quote is gone
    }
    EXPECT_TRUE(sieve.may_hold(std::string(pad, 'x') + "\\u0063")) << pad;
    EXPECT_FALSE(sieve.may_hold(std::string(pad, 'x') + "\\n" + text)) << pad;
  }
}

// Random bytes from an alphabet rich in the text's bytes, quotes,
// backslashes, `u` and line feeds, so that spellings, near misses and
// spellings cut by a line's end all come up.
std::string random_bytes(std::mt19937& random, std::size_t size) {
  static constexpr std::string_view kAlphabet = "\"\"\\\\uc-1ax\n c-1a\"";
  std::string bytes(size, ' ');
  for (char& c : bytes) c = kAlphabet[random() % kAlphabet.size()];
  return bytes;
}

TEST_P(StringSieveTest, NextSpellingIsTheFirstPlaceASpellingCanStart) {
  std::mt19937 random(7);
  for (std::string_view text : {"c-1a", "c", "c-1ac-1ac-1ac-1ac-1a"}) {
    const StringSieve sieve(text);
    for (int round = 0; round < 400; ++round) {
      const std::string bytes = random_bytes(random, random() % 200);
      const std::size_t from = random() % (bytes.size() + 2);
      // By hand: a backslash before `u`, or the text between quotes.
      std::size_t expected = std::string_view::npos;
      for (std::size_t at = from; at < bytes.size() && expected == std::string_view::npos; ++at) {
        const bool escape = bytes.compare(at, 2, "\\u") == 0;
        const bool quoted = bytes.compare(at, text.size() + 2, "\"" + std::string(text) + "\"") == 0;
        if (escape || quoted) expected = at;
      }
      EXPECT_EQ(sieve.next_spelling(bytes, from), expected) << text << " in " << bytes << " from " << from;
      std::vector<std::size_t> all, by_hand;
      for (std::size_t at = sieve.next_spelling(bytes, 0); at != std::string_view::npos;
           at = sieve.next_spelling(bytes, at + 1)) {
        by_hand.push_back(at);
      }
      sieve.all_spellings(bytes, all);
      EXPECT_EQ(all, by_hand) << text << " in " << bytes;
    }
  }
}

// Random lines of every length around the sweeps' blocks, against a reading
// by hand: a backslash before `u`, or the text between quotes.
TEST_P(StringSieveTest, MayHoldAsAReadingByHandDoes) {
  std::mt19937 random(13);
  for (std::string_view text : {"c-1a", "c", "c-1ac-1ac-1ac-1ac-1a"}) {
    const StringSieve sieve(text);
    const std::string quoted = "\"" + std::string(text) + "\"";
    int holding = 0;
    for (int round = 0; round < 2000; ++round) {
      const std::string line = random_bytes(random, random() % 120);
      const bool expected = line.find("\\u") != std::string::npos || line.find(quoted) != std::string::npos;
      holding += expected ? 1 : 0;
      EXPECT_EQ(sieve.may_hold(line), expected) << text << " in " << line;
    }
    EXPECT_GT(holding, 100) << text;
    EXPECT_LT(holding, 1900) << text;
  }
}

TEST_P(AheadSieveTest, AnswersAsTheSieveDoesForEveryRecordOfEveryPiece) {
  // Pieces of random lines read one after another into one reused buffer,
  // as a walk hands them out: a sieve that kept what it found in an earlier
  // piece, or past the record it was asked about, answers wrongly here.
  std::mt19937 random(11);
  const std::string text = "c-1a";
  const StringSieve sieve(text);
  AheadSieve ahead(text);
  std::string buffer;
  std::uint64_t piece = 0;
  int holding = 0;
  for (int round = 0; round < 3000; ++round) {
    buffer = random_bytes(random, 1 + random() % 120);
    if (random() % 3 == 0) buffer += "{\"c\":\"" + text + "\"}";
    buffer += '\n';
    ++piece;
    std::size_t start = 0;
    for (std::size_t nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n', start)) {
      const std::string_view bytes(buffer.data() + start, nl - start);
      const std::string_view rest(buffer.data() + start, buffer.rfind('\n') + 1 - start);
      if (!bytes.empty() && random() % 4 != 0) {  // some lines are not asked about
        const transport::RecordView record{bytes, transport::Position::from_token(nl + 1), rest, piece};
        const bool expected = sieve.may_hold(bytes);
        holding += expected ? 1 : 0;
        ASSERT_EQ(ahead.may_hold(record), expected) << "piece " << piece << ": " << bytes;
      }
      start = nl + 1;
    }
  }
  EXPECT_GT(holding, 100);  // the table met both answers many times
  // A text a short escape can spell bytes of is never skipped on.
  AheadSieve slash("a/b");
  const std::string line = "{\"x\":1}";
  EXPECT_TRUE(slash.may_hold(transport::RecordView{line, transport::Position::from_token(8), line, 1}));
}

TEST_P(UnsignedSieveTest, NeedsTheDigitsWithNoDigitBesideThem) {
  struct Case {
    std::uint64_t n;
    std::string_view line;
    bool may_hold;
  };
  const Case cases[] = {
      {12, R"({"id":12})", true},
      {12, R"({"id":123})", false},
      {12, R"({"id":112})", false},
      {12, R"({"id":1.12})", true},     // `.12` has no digit before it: parsed, and refused there
      {12, R"({"id":-12})", true},
      {12, R"({"id":112,"x":12})", true},
      {12, R"({"id":1200,"y":"12a"})", true},
      {0, R"({"id":0})", true},
      {0, R"({"id":10})", false},
      {0, R"({"id":-0})", true},
      {18446744073709551615u, R"({"id":18446744073709551615})", true},
      {7, R"({"id":"7"})", true},
      {7, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UnsignedSieve(c.n).may_hold(c.line), c.may_hold) << c.n << " " << c.line;
}

// Random lines of digits and a few other bytes, against a reading by hand:
// the digits somewhere with no digit on either side.
TEST_P(UnsignedSieveTest, MayHoldAsAReadingByHandDoes) {
  std::mt19937 random(17);
  static constexpr std::string_view kAlphabet = "1122334,:x\"";
  for (std::uint64_t n : {1u, 12u, 123u, 4321u}) {
    const std::string digits = std::to_string(n);
    const UnsignedSieve sieve(n);
    for (int round = 0; round < 2000; ++round) {
      std::string line(random() % 100, ' ');
      for (char& c : line) c = kAlphabet[random() % kAlphabet.size()];
      bool expected = false;
      for (std::size_t at = line.find(digits); at != std::string::npos; at = line.find(digits, at + 1)) {
        const std::size_t end = at + digits.size();
        const auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if ((at == 0 || !digit(line[at - 1])) && (end == line.size() || !digit(line[end]))) expected = true;
      }
      EXPECT_EQ(sieve.may_hold(line), expected) << n << " in " << line;
    }
  }
}

TEST_P(LeadingIdTest, ReadsOnlyTheCompactFormsAndLeavesTheRestUnknown) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {R"({"id":5})", 5},
      {R"({"id":5,"x":1})", 5},
      {R"({"event":"queued","id":42,"x":1})", 42},
      {R"({"event":"","id":3})", 3},
      {R"({"id":5,"x":{"id":6}})", std::nullopt},   // a nested `id` key: not told apart from a repeated one
      {R"({"id":5,"id":6})", std::nullopt},          // the reader keeps the last
      {R"({"id":5,"i\u0064":6})", std::nullopt},
      {R"({"event":"q\"x","id":3})", std::nullopt},
      {R"({ "id":5})", std::nullopt},
      {R"({"id": 5})", std::nullopt},
      {R"({"id":5.0})", std::nullopt},
      {R"({"id":-1})", std::nullopt},
      {R"({"id":99999999999999999999})", std::nullopt},
      {R"({"id":18446744073709551615})", 18446744073709551615u},  // the largest, in 20 digits
      {R"({"id":18446744073709551616})", std::nullopt},
      {R"({"id":9999999999999999999})", 9999999999999999999u},    // 19 digits
      {R"({"id":00000000000000000000007})", 7},                    // not JSON: any id will do
      {R"({"id":5)", std::nullopt},
      {R"({"x":1,"id":5})", std::nullopt},
      {R"({"event":"queued","x":1,"id":5})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_id(c.line), c.id) << c.line;
}

TEST_P(IdCeilingTest, BoundsTheIdsOfTheObjectLinesSeen) {
  IdCeiling empty;
  EXPECT_TRUE(empty.all_below(0));

  IdCeiling ceiling;
  for (std::string_view line : {R"({"id":3})", R"({"event":"claimed","id":9})", "", "not json", "[1]", "  \t"}) {
    ceiling.see(line);
  }
  EXPECT_FALSE(ceiling.all_below(9));
  EXPECT_TRUE(ceiling.all_below(10));

  // A line that may be an object in another form leaves the bound unknown.
  ceiling.see(R"(  {"id":1})");
  EXPECT_FALSE(ceiling.all_below(1000));
}

QM_ON_EVERY_PATH(StringSieveTest);
QM_ON_EVERY_PATH(AheadSieveTest);
QM_ON_EVERY_PATH(UnsignedSieveTest);
QM_ON_EVERY_PATH(LeadingIdTest);
QM_ON_EVERY_PATH(IdCeilingTest);

}  // namespace
}  // namespace qm::queue
