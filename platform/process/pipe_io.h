// Reading and writing a descriptor (most often a pipe to or from a child)
// with a deadline on the monotonic clock, so a peer that stops reading or
// stops writing cannot hold the caller for ever. Interrupted calls are
// retried; failures carry the system's error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/process/process.h"

namespace qm::process {

using Deadline = std::chrono::steady_clock::time_point;

// No deadline: wait as long as it takes.
inline constexpr Deadline kNoDeadline = Deadline::max();

// Now plus `within`, or no deadline when that cannot be represented.
Deadline deadline_in(std::chrono::milliseconds within);

// Writes what `fd` takes of `bytes` without waiting, and when it takes
// nothing, waits until `deadline` for room: the count written, at least one
// byte unless `bytes` is empty, or zero when the deadline passed with no
// room. SIGPIPE is blocked on this thread for the write (see `write_input`);
// a reader that closed its end is a "write to" failure with EPIPE. `fd` is
// left non-blocking. A caller that bounds the silence of its reader, not
// the whole write, calls it again with a fresh deadline after each count.
Result<std::size_t> write_some_before(int fd, std::string_view bytes, Deadline deadline);

// Writes all of `bytes` to `fd` before `deadline`, as `write_some_before`
// does piece by piece. True when everything was written; false when the
// deadline passed first (part of it may have been taken).
Result<bool> write_before(int fd, std::string_view bytes, Deadline deadline);

enum class ReadSome { Data, End, TimedOut };

// Appends at most `max` bytes to `into` from `fd`, waiting until `deadline`
// for some to be ready: Data when bytes came, End at the end of the stream,
// TimedOut when the deadline passed first. Failures are "read from".
Result<ReadSome> read_before(int fd, std::string& into, std::size_t max, Deadline deadline);

}  // namespace qm::process
