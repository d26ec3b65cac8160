#include "platform/process/pipe_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/error.h"
#include "platform/process/sigpipe_blocked.h"

namespace qm::process {
namespace {

ProcessError failure(const char* operation, int error_number) {
  return ProcessError{operation, "a pipe", fs::system_error_text(error_number), error_number};
}

// Milliseconds for poll until `deadline`: -1 without one, rounded up so a
// poll never wakes just before its deadline and spins; at most a minute, so
// a long wait only polls again.
int poll_timeout(Deadline deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

bool passed(Deadline deadline) { return deadline != kNoDeadline && std::chrono::steady_clock::now() >= deadline; }

}  // namespace

Deadline deadline_in(std::chrono::milliseconds within) {
  const auto now = std::chrono::steady_clock::now();
  if (within.count() < 0) return now;
  if (within >= std::chrono::duration_cast<std::chrono::milliseconds>(kNoDeadline - now)) return kNoDeadline;
  return now + within;
}

Result<std::size_t> write_some_before(int fd, std::string_view bytes, Deadline deadline) {
  SigpipeBlocked blocked;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return std::unexpected(failure("write to", errno));
  // Non-blocking, so one write never waits for room beyond the deadline.
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return std::unexpected(failure("write to", errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return std::unexpected(failure("write to", EIO));
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return std::unexpected(failure("write to", errno));
    // Full: what was taken is the answer; with nothing taken yet, wait for
    // room (or for the reader to go, which the next write reports).
    if (done > 0) break;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, poll_timeout(deadline));
    if (ready < 0 && errno != EINTR) return std::unexpected(failure("write to", errno));
    if (ready == 0 && passed(deadline)) return std::size_t{0};
  }
  return done;
}

Result<bool> write_before(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    auto written = write_some_before(fd, bytes, deadline);
    if (!written) return std::unexpected(std::move(written.error()));
    if (*written == 0) return false;
    bytes.remove_prefix(*written);
  }
  return true;
}

Result<ReadSome> read_before(int fd, std::string& into, std::size_t max, Deadline deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure("read from", errno));
    }
    if (ready == 0) {
      if (passed(deadline)) return ReadSome::TimedOut;
      continue;
    }
    const std::size_t had = into.size();
    into.resize(had + max);
    const ssize_t n = ::read(fd, into.data() + had, max);
    into.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n > 0) return ReadSome::Data;
    if (n == 0) return ReadSome::End;
    if (errno == EINTR || errno == EAGAIN) continue;
    return std::unexpected(failure("read from", errno));
  }
}

}  // namespace qm::process
