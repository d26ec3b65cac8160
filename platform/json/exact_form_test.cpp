#include "platform/json/exact_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/test_support.h"
#include "platform/json/writer.h"

namespace qm::json {
namespace {

// Whether the whole of `text` is one value in the writer's compact form.
bool exact_value(std::string_view text) {
  ExactCompactScanner in(text);
  return in.value(0) && in.done();
}

// What recognising a text promises: it reads as a value that the writer
// writes back as exactly the same bytes.
void expect_faithful(const std::string& text) {
  auto read = parse(text);
  ASSERT_TRUE(read.has_value()) << text << "\n" << read.error().message();
  EXPECT_EQ(to_compact(*read), text);
}

// Values of every kind at the edges the writer has rules for.
std::vector<Value> table_of_values() {
  std::vector<Value> values = {
      Value(nullptr), Value(true), Value(false), Value(0), Value(7), Value(-7),
      Value(std::numeric_limits<long long>::min()), Value(std::numeric_limits<unsigned long long>::max()),
      Value(999999999999999999ULL), Value(1000000000000000000ULL), Value(-999999999999999999LL),
      Value(-1000000000000000000LL),
      Value(0.0), Value(-0.0), Value(0.5), Value(-2.5e-8), Value(1e20), Value(1.5e-7), Value(10.0), Value(1e15),
      Value(1e16), Value(1e17), Value(123456789012.5), Value(0.1), Value(0.30000000000000004), Value(1e-5),
      Value(0.0001), Value(5e-324), Value(std::numeric_limits<double>::max()), Value(-1e300),
      Value(""), Value("plain"), Value("q\"b\\s/"), Value("caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80"),
      Value("\x7f"), Value(Array{}), Value(Object{}),
  };
  // Every control character and every other ASCII byte, alone and within
  // a longer text (where the scanner steps many bytes at once).
  for (int c = 0; c < 0x80; ++c) {
    values.emplace_back(std::string(1, static_cast<char>(c)));
    values.emplace_back(std::string(13, 'a') + static_cast<char>(c) + std::string(20, 'b'));
  }
  Object nested;
  nested.push_back("a", Value(Array{Value(1), Value(Object{}), Value(Array{Value("x"), Value(nullptr)})}));
  nested.push_back("\"key\n", Value(-0.25));
  nested.push_back("", Value(Object{{"b", Value(Array{})}}));
  values.emplace_back(std::move(nested));
  return values;
}

// Every value of the table and its parts, written by the writer, is
// recognised whole; its strings and numbers are recognised as tokens too.
TEST(ExactForm, TheWritersOutputIsRecognised) {
  for (const Value& value : table_of_values()) {
    const std::string written = to_compact(value);
    SCOPED_TRACE(written);
    EXPECT_TRUE(exact_value(written));
    expect_faithful(written);
    std::size_t at = 0;
    std::string room;
    if (value.is_string()) {
      bool escaped = false;
      EXPECT_TRUE(scan_exact_string(written, at, escaped));
      EXPECT_EQ(escaped, written.find('\\') != std::string::npos);
      EXPECT_EQ(at, written.size());
    } else if (value.is_number()) {
      EXPECT_TRUE(scan_exact_number(written, at, room));
      EXPECT_EQ(at, written.size());
    }
  }
}

// A token in the middle of a text: the position moves past it and no
// further, and a whole number reads as its value.
TEST(ExactForm, TokensAreTakenWhereTheyStand) {
  const std::string text = R"([12,"a\nb",-0.5,"c"])";
  std::size_t at = 1;
  std::uint64_t value = 0;
  ASSERT_TRUE(scan_exact_whole_number(text, at, value));
  EXPECT_EQ(value, 12u);
  EXPECT_EQ(at, 3u);
  at = 4;
  bool escaped = false;
  ASSERT_TRUE(scan_exact_string(text, at, escaped));
  EXPECT_TRUE(escaped);
  EXPECT_EQ(text[at], ',');
  std::string room;
  ++at;
  ASSERT_TRUE(scan_exact_number(text, at, room));
  EXPECT_EQ(text.substr(at), R"(,"c"])");
  at += 1;
  ASSERT_TRUE(scan_exact_string(text, at, escaped));
  EXPECT_FALSE(escaped);

  ExactCompactScanner in(R"({"ts":"t","k":"a\"b"})");
  std::string_view content;
  ASSERT_TRUE(in.take("{\"ts\":") && in.plain_string(content));
  EXPECT_EQ(content, "t");
  EXPECT_FALSE(in.done());
  ASSERT_TRUE(in.take(",\"k\":") && in.string(content, escaped));
  EXPECT_EQ(content, "a\\\"b");
  EXPECT_TRUE(escaped);
  EXPECT_TRUE(in.take("}") && in.done());

  for (const char* bad : {"", "-", "00", "007", "-1", "18446744073709551616", "x"}) {
    at = 0;
    EXPECT_FALSE(scan_exact_whole_number(bad, at, value)) << bad;
  }
  // What follows a token is its caller's to judge.
  at = 0;
  ASSERT_TRUE(scan_exact_whole_number("1.0", at, value));
  EXPECT_EQ(at, 1u);
}

// Texts the writer never writes: each is refused, and each is either not
// JSON or reads as a value the writer writes otherwise, so the refusal
// matches a choice the writer really makes.
TEST(ExactForm, NearMissesAreRefused) {
  const std::string near_misses[] = {
      // Numbers.
      "1E20", "1e+20", "1E+20", "01", "00", "-01", "-0", "+1", "1.50", "1e2", "1e5", "100000.0e0", "0.1e1",
      "0.000000025", "2.5E-8", "1.", ".5", "1e", "1e-", "-", "--1", "18446744073709551616",
      "-9223372036854775809", "1e400", "-1e400", "NaN", "Infinity", "0x10",
      // Strings.
      R"("\/")", R"("\u0041")", R"("\u001F")", R"("\u000A")", R"("\u0008")", R"("\u00e9")", R"("\ud83d\ude00")",
      R"("\x")", R"("\U0001")", "\"\t\"", "\"\x01\"", "\"\xc3\"", "\"\x80\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
      "\"abc", "\"a\\", "'a'",
      // Literals.
      "tru", "True", "nul", "nulll",
      // White space and layout.
      " 1", "1 ", "[1, 2]", "[1 ,2]", "{\"a\": 1}", "{\"a\" :1}", "{ }", "[ ]", "[1,]", "{\"a\":1,}", "\n[]",
      "[\n  1\n]", "{\"a\":1}\n",
      // Repeated keys, at any depth.
      R"({"a":1,"a":1})", R"({"a":1,"b":2,"a":3})", R"([{"k":{"x":1,"x":2}}])",
      // Not one value.
      "", "[1]]", "{}{}", "[", "{\"a\"}", "{\"a\":}", "{1:2}",
  };
  for (const std::string& text : near_misses) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(exact_value(text));
    if (auto read = parse(text)) {
      EXPECT_NE(to_compact(*read), text);
    }
  }
}

// Recognition stops at a depth and a width far inside the reader's limits,
// though the writer writes deeper and wider values: those are left to the
// reader.
TEST(ExactForm, DeepAndWideValuesAreLeftToTheReader) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const int most = ExactCompactScanner::kMaxLevel + 1;  // levels 0 to kMaxLevel
  EXPECT_TRUE(exact_value(nested(most)));
  EXPECT_FALSE(exact_value(nested(most + 1)));
  auto wide = [](std::size_t keys) {
    Object object;
    for (std::size_t i = 0; i < keys; ++i) object.push_back("k" + std::to_string(i), Value(i));
    return to_compact(Value(std::move(object)));
  };
  EXPECT_TRUE(exact_value(wide(ExactCompactScanner::kMaxKeys)));
  EXPECT_FALSE(exact_value(wide(ExactCompactScanner::kMaxKeys + 1)));
  // Open objects holding more keys than the scanner keeps, each of them
  // no wider than it takes.
  std::string many = "{";
  const std::size_t levels = ExactCompactScanner::kMaxOpenKeys / ExactCompactScanner::kMaxKeys + 1;
  for (std::size_t level = 0; level < levels; ++level) {
    for (std::size_t i = 0; i + 1 < ExactCompactScanner::kMaxKeys; ++i) many += "\"k" + std::to_string(i) + "\":0,";
    many += "\"z\":{";
  }
  many += std::string(levels + 1, '}');
  ASSERT_TRUE(parse(many).has_value());
  EXPECT_EQ(to_compact(*parse(many)), many);
  EXPECT_FALSE(exact_value(many));
}

// Random values, as the writer writes them.
class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : rng_(seed) {}

  Value value(int depth) {
    switch (pick(depth < 4 ? 7 : 5)) {
      case 0: return Value(nullptr);
      case 1: return Value(pick(2) == 0);
      case 2: return integer();
      case 3: return floating();
      case 4: return Value(text());
      case 5: {
        Array array;
        for (std::size_t n = pick(5); n > 0; --n) array.push_back(value(depth + 1));
        return Value(std::move(array));
      }
      default: {
        Object object;
        for (std::size_t n = pick(6); n > 0; --n) object.set(text(), value(depth + 1));
        return Value(std::move(object));
      }
    }
  }

 private:
  std::size_t pick(std::size_t n) { return rng_() % n; }

  Value integer() {
    const std::uint64_t bits = rng_() >> pick(64);
    if (pick(2) == 0) return Value(static_cast<unsigned long long>(bits));
    return Value(-static_cast<long long>(bits >> 1) - static_cast<long long>(pick(2)));
  }

  Value floating() {
    for (;;) {
      const double d = pick(2) == 0 ? std::bit_cast<double>(static_cast<std::uint64_t>(rng_()))
                                    : static_cast<double>(static_cast<long long>(rng_() % 2000001) - 1000000) /
                                          static_cast<double>(1ULL << pick(40));
      if (std::isfinite(d)) return Value(d);
    }
  }

  // Text of ASCII, controls, and characters of two, three and four bytes.
  std::string text() {
    static const char* const kPieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\x1f", "\x7f",
                                          "\xc3\xa9", "\xe2\x98\x83", "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "0"};
    std::string out;
    for (std::size_t n = pick(24); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out;
  }

  std::mt19937_64 rng_;
};

TEST(ExactForm, RandomValuesAsWrittenAreRecognised) {
  RandomValues values(37);
  for (int i = 0; i < 3000; ++i) {
    const std::string written = to_compact(values.value(0));
    ASSERT_TRUE(exact_value(written)) << written;
  }
}

// Every text made from the writer's output by one random edit (a byte
// replaced, inserted or removed) is either refused or recognised faithfully;
// recognised edits are common enough for the check to matter.
TEST(ExactForm, EditedTextsAreRecognisedOnlyWhenFaithful) {
  RandomValues values(73);
  std::mt19937 rng(11);
  const std::string alphabet = "{}[]\":,\\ -+.0123456789eEuabfnrtl\x7f\xc3\xa9\r\x01";
  int recognised = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = to_compact(values.value(1));
    test_support::edit_once(text, rng, alphabet);
    if (!exact_value(text)) continue;
    ++recognised;
    expect_faithful(text);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(recognised, 2000);
}

}  // namespace
}  // namespace qm::json
