#include "platform/text/record_space.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::text {
namespace {

// Every byte against the list written out: the vertical tab is not record
// space, and a line's white space is the same less the line feed.
TEST(RecordSpace, HoldsExactlyItsBytes) {
  const std::string record_space = " \t\n\f\r";
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const bool listed = record_space.find(byte) != std::string::npos;
    EXPECT_EQ(is_record_space(byte), listed) << value;
    EXPECT_EQ(is_line_space(byte), listed && byte != '\n') << value;
  }
}

TEST(RecordSpace, AFilledLineHoldsAByteThatIsNotRecordSpace) {
  EXPECT_FALSE(is_filled_line(""));
  EXPECT_FALSE(is_filled_line(" \t\r\f"));
  EXPECT_FALSE(is_filled_line("\n"));
  EXPECT_TRUE(is_filled_line("\v"));
  EXPECT_TRUE(is_filled_line("   {}  "));
  EXPECT_TRUE(is_filled_line("\xa0"));
}

}  // namespace
}  // namespace qm::text
