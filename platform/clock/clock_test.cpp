/*
 * Checks the clock functions against fixed times with known text, and the deadline functions at
 * ordinary and extreme timeouts. The formatting cases cover both ends of the range that can be
 * written, where the epoch text takes over. Only the test of the current time and one deadline
 * test read a real clock, so they check form and differences, not exact values.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/clock/clock.h"

namespace qm::clock {
namespace {

TEST(Rfc3339, MillisecondFormZeroPadsAndDropsFurtherDigits) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // The second row has 999,999 ns, just under one millisecond, and must show .000; the fourth is
  // the leap day of a century year divisible by 400.
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00.000Z"},
      {1'000, 999'999, "1970-01-01T00:16:40.000Z"},
      {1'797'313'941, 123'999'999, "2026-12-15T05:52:21.123Z"},
      {951'782'400, 5'000'000, "2000-02-29T00:00:00.005Z"},
      {253'402'300'799, 999'000'000, "9999-12-31T23:59:59.999Z"},
      // Out of the four-digit range: the fallback.
      {-1, 0, "1970-01-01T00:00:00.000Z"},
      {253'402'300'800, 0, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_millis(c.seconds, c.nanos), c.text) << c.seconds;
}

TEST(Rfc3339, FromAPointOfTheWallClock) {
  using namespace std::chrono;
  EXPECT_EQ(format_rfc3339_millis(system_clock::time_point(milliseconds(1'767'323'045'678))), "2026-01-02T03:04:05.678Z");
  // 1,999,999 ns is nearly two milliseconds but must give .001, since digits are cut off and not
  // rounded.
  EXPECT_EQ(format_rfc3339_millis(system_clock::time_point(nanoseconds(1'999'999))), "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(format_rfc3339_millis(system_clock::time_point(seconds(-1))), "1970-01-01T00:00:00.000Z");
}

TEST(Rfc3339, SecondForm) {
  EXPECT_EQ(format_rfc3339_seconds(1'789'566'143), "2026-09-16T13:42:23Z");
  EXPECT_EQ(format_rfc3339_seconds(-5), "1970-01-01T00:00:00Z");
}

TEST(Rfc3339, NowIsTwentyFourCharactersEndingInZ) {
  std::string now = now_rfc3339_millis();
  ASSERT_EQ(now.size(), 24u);
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], '.');
  EXPECT_EQ(now.back(), 'Z');
  // Comparing as text works because the year has four digits; it also rules out the 1970 fallback,
  // which would pass the checks above.
  EXPECT_GE(now.substr(0, 4), "2024");
}

TEST(Deadlines, TooLargeATimeoutHasNone) {
  auto now = monotonic_now();
  auto near = deadline_after(now, std::chrono::milliseconds(50));
  ASSERT_TRUE(near);
  // The exact difference holds because now is passed in and the clock is not read again.
  EXPECT_EQ(*near - now, std::chrono::milliseconds(50));
  EXPECT_FALSE(deadline_after(now, std::chrono::milliseconds::max()));
}

}  // namespace
}  // namespace qm::clock

namespace qm::clock {
namespace {

TEST(Deadline, WholeSecondsSaturateInsteadOfOverflowing) {
  // A fixed start at the clock's epoch makes the results independent of how long the machine has
  // been up.
  const Monotonic::time_point now{};
  ASSERT_TRUE(deadline_after_seconds(now, 2));
  EXPECT_EQ(*deadline_after_seconds(now, 2) - now, std::chrono::seconds(2));
  EXPECT_FALSE(deadline_after_seconds(now, UINT64_MAX));
  // 2^62 seconds fits a signed 64-bit integer, but its count of milliseconds does not, so the
  // limit has to be tested before multiplying.
  EXPECT_FALSE(deadline_after_seconds(now, std::uint64_t{1} << 62));
}

}  // namespace
}  // namespace qm::clock
