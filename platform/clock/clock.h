// Clocks: the UTC wall clock as RFC 3339 text, a monotonic clock for
// deadlines, and sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qm::clock {

using Monotonic = std::chrono::steady_clock;

// Now, UTC, as exactly 24 characters: 2026-12-15T05:52:21.123Z (milliseconds,
// further digits dropped); "1970-01-01T00:00:00.000Z" when the time cannot be
// written so (before 1970 or after year 9999).
std::string now_rfc3339_millis();

// The same form for a time given as seconds since 1970-01-01T00:00:00 UTC and
// the nanoseconds within that second.
std::string format_rfc3339_millis(std::int64_t epoch_seconds, std::uint32_t nanos);

// The same form for a point of the wall clock (as `Env::now` gives it).
std::string format_rfc3339_millis(std::chrono::system_clock::time_point at);

// To the second: 2026-09-16T13:42:23Z; "1970-01-01T00:00:00Z" when the time
// cannot be written so.
std::string format_rfc3339_seconds(std::int64_t epoch_seconds);

inline Monotonic::time_point monotonic_now() { return Monotonic::now(); }

// `now + timeout`, or nothing when the sum does not fit the clock (a
// timeout that large never runs out).
std::optional<Monotonic::time_point> deadline_after(Monotonic::time_point now,
                                                    std::chrono::milliseconds timeout);

// The same for a whole number of seconds as a user gives it (any unsigned
// 64-bit value: one past what the clock holds never runs out).
std::optional<Monotonic::time_point> deadline_after_seconds(Monotonic::time_point now, std::uint64_t seconds);

void sleep_for(std::chrono::nanoseconds duration);

}  // namespace qm::clock
