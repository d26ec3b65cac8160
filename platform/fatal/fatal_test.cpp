/*
 * Runs the aborting call in a death-test child and matches its whole standard error.
 */
#include <gtest/gtest.h>

#include "platform/fatal/fatal.h"

namespace qm::fatal {
namespace {

TEST(BrokenBuild, WritesItsLineToStandardErrorAndAborts) {
  EXPECT_DEATH(broken_build("a built-in name is malformed: `x`"), "^a built-in name is malformed: `x`\n$");
}

}  // namespace
}  // namespace qm::fatal
