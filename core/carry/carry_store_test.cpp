/*
 * Tests the timestamp check and the text reader on strings alone, without a file; the path "s"
 * only serves to appear in error messages.
 */
#include "core/carry/carry_store.h"

#include <gtest/gtest.h>

namespace qm::carry {
namespace {

// The February dates cover the leap rule: 2000 passes and 1900 does not. Year 0000 is accepted,
// while hour 24, second 60, a numeric offset and lower-case letters are refused.
TEST(CarryTimestamp, OnlyRealUtcTimesWithMillisecondsPass) {
  for (const char* ok : {"2024-02-29T12:00:00.000Z", "2000-02-29T00:00:00.000Z", "0000-01-31T23:59:59.999Z"})
    EXPECT_TRUE(is_carry_timestamp(ok)) << ok;
  for (const char* bad : {"2023-02-29T12:00:00.000Z", "1900-02-29T00:00:00.000Z", "2024-01-01T24:00:00.000Z",
                          "2024-01-01T00:00:60.000Z", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00.000+00:00",
                          "2024-01-01t00:00:00.000z", "2024-13-01T00:00:00.000Z", "2024-04-31T00:00:00.000Z",
                          "2024-01-01T00:00:00.0000Z", "2024-01-01T00:60:00.000Z"})
    EXPECT_FALSE(is_carry_timestamp(bad)) << bad;
}

TEST(CarryStore, ReadsHeaderThenEntriesAndRefusesTheFirstBadLine) {
  const std::string header = "{\"schema_version\":1,\"kind\":\"quillmere-carry-store\"}\n";
  auto none = read_carry_store("s", header);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // One store mixes both layouts and both line endings: an array ended by CR LF, then an object
  // ended by LF. A null message is a valid value.
  auto two = read_carry_store(
      "s", header + "[\"2024-01-01T00:00:00.000Z\",\"a.b@1\",{\"k\":1}]\r\n{\"ts\":\"2024-01-01T00:00:00.001Z\","
                    "\"schema\":\"a.b@2\",\"message\":null}\n");
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].schema.to_string(), "a.b@1");
  EXPECT_EQ((*two)[1].ts, "2024-01-01T00:00:00.001Z");
  // Only the schema id is wrong here, and the error names record 1 because the header is not
  // counted.
  auto bad = read_carry_store("s", header + "[\"2024-01-01T00:00:00.000Z\",\"not an id\",1]\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, spool::SpoolError::Kind::NotADocument);
  EXPECT_TRUE(bad.error().message().starts_with("s is not a document this build reads: record 1: ")) << bad.error().message();
}

}  // namespace
}  // namespace qm::carry
