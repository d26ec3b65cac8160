// The one seam between the program and the operating system's ambient
// services: the wall clock and the monotonic clock, sleeping, the
// environment, random bytes, standard input and output, and child processes.
// Core code and verbs take an `Env&` instead of reaching for these directly,
// so tests can fix the time, the environment and the randomness.
//
// `Env::system()` is the real one, shared by the whole process. `FakeEnv`
// (platform/env/fake_env.h) is the one tests use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/process.h"

namespace qm {

// A failed read or write of a standard stream: the system's error text.
struct StreamError {
  std::string detail;
  std::string message() const { return detail; }
};

class Env {
 public:
  virtual ~Env() = default;

  // UTC wall clock.
  virtual std::chrono::system_clock::time_point now() = 0;
  // Monotonic clock for deadlines.
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

  // One variable; nothing when unset. A variable set to the empty string is
  // returned as the empty string (callers decide what empty means).
  virtual std::optional<std::string> get(std::string_view name) = 0;
  // The whole environment, NAME=value entries in the order the system keeps.
  virtual std::vector<std::string> variables() = 0;

  // Fills `out` from the kernel's random source (getrandom).
  virtual std::expected<void, StreamError> random_bytes(std::span<std::uint8_t> out) = 0;

  // Standard input read to its end, refused past `limit` bytes.
  virtual std::expected<std::string, StreamError> read_stdin(std::size_t limit) = 0;
  // Reads at most `max` bytes of standard input; empty at its end.
  virtual std::expected<std::string, StreamError> read_stdin_some(std::size_t max) = 0;
  // Whether standard input is a terminal (a person typing, not a pipe or file).
  virtual bool stdin_is_terminal() = 0;
  // All of `bytes`, retrying short writes and EINTR; a write that makes no
  // progress fails. Standard output is flushed of anything stdio holds first.
  virtual std::expected<void, StreamError> write_stdout(std::string_view bytes) = 0;
  virtual std::expected<void, StreamError> write_stderr(std::string_view bytes) = 0;

  virtual process::Result<process::Child> spawn(const process::SpawnOptions& options) = 0;
  virtual process::Result<process::Ran> run(const process::SpawnOptions& options, std::string_view input,
                                            const process::RunLimits& limits) = 0;

  // The real environment of this process.
  static Env& system();
};

// Writes all of `bytes` to `fd` through the program's one write loop
// (fs::write_all_fd): short writes and EINTR retried, no progress a failure.
std::expected<void, StreamError> write_all(int fd, std::string_view bytes);

// The most bytes one input may hold: a payload read from a file or standard
// input, one frame of a serving session. Past it the input is refused, so an
// endless source cannot exhaust memory.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024 * 1024;

// The refusal of `read_stdin` past its limit: "the input is larger than {limit} bytes".
StreamError input_too_large(std::size_t limit);

}  // namespace qm
