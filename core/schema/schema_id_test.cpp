/*
 * Checks how schema ids are parsed, refused, printed, ordered, copied and built from constants.
 * Tables of cases drive the two parsing tests. Refusals are compared by their exact reason, so
 * changing the wording or the order of the checks in `SchemaId::parse` breaks them. The last test
 * expects the process to die, because a malformed constant is not reported as an error value.
 */
#include "core/schema/schema_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qm::schema {
namespace {

struct Accepted {
  std::string text;
  std::string ns;
  std::string name;
  std::uint32_t version;
};

TEST(SchemaId, ParsesItsThreeParts) {
  // Among the cases are a dotted name, the largest 32-bit version, a leading `+`, leading zeros,
  // and words that mix letter case, `-` and `_`.
  const Accepted cases[] = {
      {"billing.invoice@1", "billing", "invoice", 1},
      {"a.b.c@2", "a", "b.c", 2},
      {"a.b@4294967295", "a", "b", 4294967295u},
      {"a.b@+7", "a", "b", 7},
      {"a.b@007", "a", "b", 7},
      {"A_-9.x-_.Y@3", "A_-9", "x-_.Y", 3},
  };
  for (const auto& c : cases) {
    auto id = SchemaId::parse(c.text);
    // Ends the test at a refusal, since the lines below dereference the id.
    ASSERT_TRUE(id.has_value()) << c.text << ": " << id.error().message();
    EXPECT_EQ(id->namespace_(), c.ns) << c.text;
    EXPECT_EQ(id->name(), c.name) << c.text;
    EXPECT_EQ(id->version(), c.version) << c.text;
  }
  // The version is kept as a number, so the way it was written is lost: `007` prints as `7`, and
  // `+7` equals `7`.
  EXPECT_EQ(SchemaId::parse("a.b@007")->to_string(), "a.b@7");
  EXPECT_EQ(*SchemaId::parse("a.b@+7"), *SchemaId::parse("a.b@7"));
  EXPECT_EQ(SchemaId::parse("a.b.c@2")->family(), "a.b.c");
}

struct Refused {
  std::string text;
  std::string why;
};

TEST(SchemaId, RefusesWithTheFirstFailingReason) {
  const std::string no_version = "it names no version";
  const std::string bad_name = "its name is not letters, digits, `-` and `_`";
  const std::string empty_part = "one of its name's dot-joined parts is empty";
  const std::string bad_version = "its version is not a positive integer";
  // The empty text lacks every part, yet the reason is its missing version, because that check
  // runs first. The last two versions are too large for 32 bits, the first of them by one.
  const Refused cases[] = {
      {"a.b", no_version},
      {"", no_version},
      {"a@1", "it names no namespace"},
      {".b@1", "its namespace is empty"},
      {"a b.c@1", "its namespace is not letters, digits, `-` and `_`"},
      {"\xC3\xA9.c@1", "its namespace is not letters, digits, `-` and `_`"},
      {"a.@1", "its name is empty"},
      {"a..b@1", empty_part},
      {"a.b.@1", empty_part},
      {"a.b..c@1", empty_part},
      {"a.b$.c.@1", empty_part},  // the empty part wins over an earlier bad character
      {"a.b@c@1", bad_name},      // split at the last `@`
      {"a.b c@1", bad_name},
      {"a.b/c@1", bad_name},
      {"a.b@", bad_version},
      {"a.b@+", bad_version},
      {"a.b@++1", bad_version},
      {"a.b@-1", bad_version},
      {"a.b@0", bad_version},
      {"a.b@000", bad_version},
      {"a.b@1.0", bad_version},
      {"a.b@1 ", bad_version},
      {"a.b@ 1", bad_version},
      {"a.b@4294967296", bad_version},
      {"a.b@99999999999999999999999", bad_version},
  };
  for (const auto& c : cases) {
    auto id = SchemaId::parse(c.text);
    ASSERT_FALSE(id.has_value()) << c.text;
    EXPECT_EQ(id.error().text, c.text);
    EXPECT_EQ(id.error().why, c.why) << c.text;
  }
}

TEST(SchemaId, RefusalDisplay) {
  EXPECT_EQ(SchemaId::parse("a.b").error().message(),
            "\"a.b\" is not a schema id: it names no version; a schema id is <namespace>.<name>@<version>, e.g. "
            "billing.invoice@1");
  // The raw string holds a backslash and an `n`, so the line break has to appear escaped in the
  // message.
  EXPECT_TRUE(SchemaId::parse("billing.invoice\n").error().message().starts_with(
      R"("billing.invoice\n" is not a schema id: it names no version;)"));
}

TEST(SchemaId, OrdersByNamespaceNameThenVersion) {
  // Bytes decide the order of texts: `Z` comes before `a`, and `-` before `.` before `c`. `a.b@9`
  // precedes `a.b@10` because versions compare as numbers, and `a.bc` precedes `ab.c` because the
  // namespace is compared first.
  const std::vector<std::string> ascending = {
      "Z.x@1", "a.b@1", "a.b@9", "a.b@10", "a.b-c@1", "a.b.c@1", "a.bc@1", "ab.c@1", "b.a@1",
  };
  std::vector<SchemaId> ids;
  // The ids go in backwards, so the sort has to put them in order.
  for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) ids.push_back(*SchemaId::parse(*it));
  std::sort(ids.begin(), ids.end());
  std::vector<std::string> texts;
  for (const auto& id : ids) texts.push_back(id.to_string());
  EXPECT_EQ(texts, ascending);
  // Letter case counts: `B` is a smaller byte than `b`.
  EXPECT_NE(*SchemaId::parse("a.B@1"), *SchemaId::parse("a.b@1"));
  EXPECT_LT(*SchemaId::parse("a.B@1"), *SchemaId::parse("a.b@1"));
}

TEST(SchemaId, LiteralRefersToConstantsAndEqualsParsed) {
  static const char kNamespace[] = "agent";
  static const char kName[] = "reply-envelope";
  const SchemaId literal = SchemaId::literal(kNamespace, kName, 2);
  const SchemaId copy = literal;
  // These compare addresses, not characters: a copy of a literal id still points at the same
  // constants.
  EXPECT_EQ(copy.namespace_().data(), kNamespace);
  EXPECT_EQ(copy.name().data(), kName);
  EXPECT_EQ(literal, *SchemaId::parse("agent.reply-envelope@2"));
  EXPECT_EQ(fmt::format("{}", literal), "agent.reply-envelope@2");
  EXPECT_EQ((literal <=> *SchemaId::parse("agent.reply-envelope@2")), std::strong_ordering::equal);
}

TEST(SchemaId, OwnedIdSurvivesCopyAndMove) {
  SchemaId id = *SchemaId::parse("ns.n@1");  // short texts live inside the string object
  SchemaId copy = id;
  SchemaId moved = std::move(id);
  EXPECT_EQ(copy.to_string(), "ns.n@1");
  EXPECT_EQ(moved.to_string(), "ns.n@1");
}

using SchemaIdDeathTest = ::testing::Test;

// Each statement runs in a child process, and the text is a pattern matched against what that
// process writes to standard error.
TEST(SchemaIdDeathTest, MalformedLiteralStopsTheProgram) {
  EXPECT_DEATH(SchemaId::literal("", "x", 1),
               "SchemaId::literal: the namespace is not a non-empty run of ASCII letters, digits, `-` and `_`");
  EXPECT_DEATH(SchemaId::literal("a", "x..y", 1),
               "SchemaId::literal: the name is not non-empty runs of ASCII letters, digits, `-` and `_` joined by "
               "single dots");
  EXPECT_DEATH(SchemaId::literal("a", "x", 0), "SchemaId::literal: the version is not a positive integer");
}

}  // namespace
}  // namespace qm::schema
