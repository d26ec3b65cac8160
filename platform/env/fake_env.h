// An `Env` for tests: a clock that stands still until moved (sleeping moves
// it), an environment held in a map, random bytes from a fixed seed, standard
// input given as text and standard output and error captured. Child
// processes are real ones, started through platform/process.
// Safe to share between threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env/env.h"

namespace qm {

class FakeEnv final : public Env {
 public:
  // 2026-01-02T03:04:05.678Z, a time with every field distinct.
  static constexpr std::chrono::milliseconds kDefaultEpochMillis{1'767'323'045'678};

  FakeEnv();

  // The wall clock shows `at`; the monotonic clock is unchanged.
  void set_now(std::chrono::system_clock::time_point at);
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds duration);

  // Sets or removes one variable; a new name goes last in `variables()`.
  void set(std::string name, std::string value);
  void unset(std::string_view name);

  void set_stdin(std::string text, bool is_terminal = false);
  // Makes the next write to standard output fail with `detail`.
  void fail_stdout(std::string detail);

  std::string out() const;
  std::string err() const;
  // Forgets what standard output and error received so far.
  void clear_captured();

  std::chrono::system_clock::time_point now() override;
  std::chrono::steady_clock::time_point monotonic_now() override;
  void sleep_for(std::chrono::nanoseconds duration) override;
  std::optional<std::string> get(std::string_view name) override;
  std::vector<std::string> variables() override;
  std::expected<void, StreamError> random_bytes(std::span<std::uint8_t> out) override;
  std::expected<std::string, StreamError> read_stdin(std::size_t limit) override;
  std::expected<std::string, StreamError> read_stdin_some(std::size_t max) override;
  bool stdin_is_terminal() override;
  std::expected<void, StreamError> write_stdout(std::string_view bytes) override;
  std::expected<void, StreamError> write_stderr(std::string_view bytes) override;
  process::Result<process::Child> spawn(const process::SpawnOptions& options) override;
  process::Result<process::Ran> run(const process::SpawnOptions& options, std::string_view input,
                                    const process::RunLimits& limits) override;

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point monotonic_;
  std::vector<std::pair<std::string, std::string>> variables_;
  std::uint64_t random_state_ = 0x9e3779b97f4a7c15u;
  std::string stdin_;
  std::size_t stdin_read_ = 0;
  bool stdin_is_terminal_ = false;
  std::optional<std::string> stdout_failure_;
  std::string out_;
  std::string err_;
};

}  // namespace qm
