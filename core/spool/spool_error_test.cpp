/*
 * Pins the exact wording of the spool and delivery errors and of the small text helpers beside
 * them.
 */
#include "core/spool/spool_error.h"

#include <gtest/gtest.h>

namespace qm::spool {
namespace {

using namespace std::chrono_literals;

TEST(SpoolError, TextsShowTheWaitInSecondsOrMilliseconds) {
  EXPECT_EQ(SpoolError::withdrawn("sp", 30s).message(),
            "nothing took the message offered to the spool at sp within 30s; it was withdrawn");
  EXPECT_EQ(wait_text(1500ms), "1500ms");
  // The sum is 1999us; the part below a millisecond is dropped, not rounded up to 2ms.
  EXPECT_EQ(wait_text(1ms + 999us), "1ms");
  // A lone 0xff is not valid UTF-8, so U+FFFD (ef bf bd) stands in its place.
  EXPECT_EQ(SpoolError::not_a("x\xff", "a spool", "nothing is there").message(),
            "x\xef\xbf\xbd is not a spool: nothing is there");
  EXPECT_EQ(DeliverError::inbox_closed("bye").message(), "the inbox is closed: bye");
  EXPECT_EQ(declared_version(json::Value(json::Array{})), "none");
  EXPECT_EQ(version_refusal("2"), "it declares schema_version 2, and this build reads 1");
}

}  // namespace
}  // namespace qm::spool
