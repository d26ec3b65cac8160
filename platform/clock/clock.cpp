// The wall clock in RFC 3339 form, deadlines and sleeping.
#include "platform/clock/clock.h"

#include <thread>

namespace qm::clock {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
// 9999-12-31T23:59:59Z, the last second with a four-digit year.
constexpr std::int64_t kLastSecond = 253'402'300'799;

struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// Seconds since 1970-01-01T00:00:00 (>= 0 here) to the proleptic Gregorian
// date and time of day.
Civil civil_from_seconds(std::int64_t seconds) {
  // With seconds at or above zero, truncating division is also floor division, so rest lies in
  // 0..86399.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Moves day zero from 1970-01-01 to 0000-03-01. With years that start in March the leap day
  // comes last, so month lengths do not depend on the year.
  days += 719'468;
  // The Gregorian calendar repeats every 400 years, which is 146,097 days; doe is the day within
  // that cycle, 0..146096.
  std::int64_t era = days / 146'097;
  auto doe = static_cast<unsigned>(days - era * 146'097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the cycle,
  // 0..399. For 2000-02-29, days is 730484, era 4 and doe 146096, so yoe is 145999 / 365 = 399;
  // without the last term it would be 400.
  unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March on run in groups of five that total 153 days. Continuing the example, doy is
  // 365, mp is 1827 / 153 = 11 (February) and day is 365 - 337 + 1 = 29.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned day = doy - (153 * mp + 2) / 5 + 1;
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year: 399
  // + 1600 + 1 = 2000.
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return Civil{year, month, day, static_cast<unsigned>(rest / 3600),
               static_cast<unsigned>(rest % 3600 / 60), static_cast<unsigned>(rest % 60)};
}

// Fills from the right, so short values get leading zeros (5 in width 3 gives "005") and digits
// beyond the width are dropped. No terminator is written.
void put_digits(char* at, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "YYYY-MM-DDTHH:MM:SS" into `at` (19 characters).
void put_date_time(char* at, std::int64_t seconds) {
  Civil c = civil_from_seconds(seconds);
  // Four digits suffice only because both callers refuse seconds outside 0..kLastSecond first.
  put_digits(at, static_cast<unsigned>(c.year), 4);
  at[4] = '-';
  put_digits(at + 5, c.month, 2);
  at[7] = '-';
  put_digits(at + 8, c.day, 2);
  at[10] = 'T';
  put_digits(at + 11, c.hour, 2);
  at[13] = ':';
  put_digits(at + 14, c.minute, 2);
  at[16] = ':';
  put_digits(at + 17, c.second, 2);
}

}  // namespace

std::string format_rfc3339_millis(std::int64_t epoch_seconds, std::uint32_t nanos) {
  if (epoch_seconds < 0 || epoch_seconds > kLastSecond || nanos >= kNanosPerSecond) {
    return "1970-01-01T00:00:00.000Z";
  }
  std::string out(24, '\0');
  put_date_time(out.data(), epoch_seconds);
  out[19] = '.';
  put_digits(out.data() + 20, nanos / 1'000'000, 3);
  out[23] = 'Z';
  return out;
}

std::string format_rfc3339_seconds(std::int64_t epoch_seconds) {
  if (epoch_seconds < 0 || epoch_seconds > kLastSecond) return "1970-01-01T00:00:00Z";
  std::string out(20, '\0');
  put_date_time(out.data(), epoch_seconds);
  out[19] = 'Z';
  return out;
}

std::string now_rfc3339_millis() { return format_rfc3339_millis(std::chrono::system_clock::now()); }

std::string format_rfc3339_millis(std::chrono::system_clock::time_point at) {
  // Negative counts are caught before the split below, because % would give a negative remainder
  // that turns into a large unsigned number.
  const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  if (nanos < 0) return "1970-01-01T00:00:00.000Z";
  return format_rfc3339_millis(nanos / kNanosPerSecond, static_cast<std::uint32_t>(nanos % kNanosPerSecond));
}

std::optional<Monotonic::time_point> deadline_after(Monotonic::time_point now,
                                                    std::chrono::milliseconds timeout) {
  // A negative timeout is already due, so the deadline is now and not a point in the past.
  if (timeout.count() < 0) return now;
  // Compare in milliseconds: the timeout in the clock's nanoseconds may not fit.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Monotonic::time_point::max() - now);
  // room is rounded down to whole milliseconds, so any timeout below it fits once converted to the
  // clock's unit.
  if (timeout >= room) return std::nullopt;
  return now + std::chrono::duration_cast<Monotonic::duration>(timeout);
}

std::optional<Monotonic::time_point> deadline_after_seconds(Monotonic::time_point now, std::uint64_t seconds) {
  // The largest count of seconds that can be multiplied by 1000 in 64 signed bits. Larger values
  // stop here; the rest still have to fit the clock in deadline_after.
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::chrono::milliseconds::max().count() / 1000);
  if (seconds > kMaxSeconds) return std::nullopt;
  return deadline_after(now, std::chrono::milliseconds(static_cast<std::int64_t>(seconds) * 1000));
}

void sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace qm::clock
