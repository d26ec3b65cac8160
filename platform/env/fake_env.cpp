// The test environment.
#include "platform/env/fake_env.h"

#include <algorithm>

namespace qm {

// The monotonic clock starts an hour past zero, so code may subtract up to an hour from it without
// a negative time.
FakeEnv::FakeEnv() : wall_(kDefaultEpochMillis), monotonic_(std::chrono::hours(1)) {}

void FakeEnv::set_now(std::chrono::system_clock::time_point at) {
  std::lock_guard lock(mutex_);
  wall_ = at;
}

void FakeEnv::advance(std::chrono::nanoseconds duration) {
  std::lock_guard lock(mutex_);
  // The wall clock's tick may be coarser than a nanosecond on some libraries; the cast then drops
  // the fraction, where a plain `+=` would not compile.
  wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
  monotonic_ += duration;
}

void FakeEnv::set(std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  auto found = std::ranges::find(variables_, name, &std::pair<std::string, std::string>::first);
  if (found != variables_.end()) found->second = std::move(value);
  else variables_.emplace_back(std::move(name), std::move(value));
}

void FakeEnv::unset(std::string_view name) {
  std::lock_guard lock(mutex_);
  std::erase_if(variables_, [&](const auto& entry) { return entry.first == name; });
}

void FakeEnv::set_stdin(std::string text, bool is_terminal) {
  std::lock_guard lock(mutex_);
  stdin_ = std::move(text);
  stdin_read_ = 0;
  stdin_is_terminal_ = is_terminal;
}

void FakeEnv::fail_stdout(std::string detail) {
  std::lock_guard lock(mutex_);
  // The failure stays set: nothing in this class clears it, so each later write to standard output
  // fails too.
  stdout_failure_ = std::move(detail);
}

std::string FakeEnv::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string FakeEnv::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

void FakeEnv::clear_captured() {
  std::lock_guard lock(mutex_);
  out_.clear();
  err_.clear();
}

std::chrono::system_clock::time_point FakeEnv::now() {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::steady_clock::time_point FakeEnv::monotonic_now() {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

void FakeEnv::sleep_for(std::chrono::nanoseconds duration) {
  // `advance` takes the mutex, which is not recursive, so it must not be held here. Zero and
  // negative durations are dropped, so a sleep can't turn the clocks back.
  if (duration.count() > 0) advance(duration);
}

std::optional<std::string> FakeEnv::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : variables_)
    if (key == name) return value;
  return std::nullopt;
}

std::vector<std::string> FakeEnv::variables() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> entries;
  for (const auto& [key, value] : variables_) entries.push_back(key + "=" + value);
  return entries;
}

std::expected<void, StreamError> FakeEnv::random_bytes(std::span<std::uint8_t> out) {
  std::lock_guard lock(mutex_);
  // splitmix64: a fixed sequence that still looks random byte by byte.
  for (std::size_t i = 0; i < out.size(); i += 8) {
    // The state moves once per 8 bytes begun: a request for 20 takes three steps and throws away
    // the last four bytes, so the split into requests shapes the sequence.
    std::uint64_t z = (random_state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // Lowest byte first by shifting, so the bytes don't depend on the machine's byte order.
    for (std::size_t b = 0; b < 8 && i + b < out.size(); ++b) out[i + b] = static_cast<std::uint8_t>(z >> (8 * b));
  }
  return {};
}

std::expected<std::string, StreamError> FakeEnv::read_stdin(std::size_t limit) {
  std::lock_guard lock(mutex_);
  // The position never passes the end of the text, so this can't wrap below zero.
  const std::size_t left = stdin_.size() - stdin_read_;
  if (left > limit) return std::unexpected(input_too_large(limit));
  std::string text = stdin_.substr(stdin_read_);
  stdin_read_ = stdin_.size();
  return text;
}

std::expected<std::string, StreamError> FakeEnv::read_stdin_some(std::size_t max) {
  std::lock_guard lock(mutex_);
  // `substr` cuts `max` to what is left; at the end the position equals the size, which it accepts
  // and answers with an empty string.
  std::string text = stdin_.substr(stdin_read_, max);
  stdin_read_ += text.size();
  return text;
}

bool FakeEnv::stdin_is_terminal() {
  std::lock_guard lock(mutex_);
  return stdin_is_terminal_;
}

std::expected<void, StreamError> FakeEnv::write_stdout(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (stdout_failure_) return std::unexpected(StreamError{*stdout_failure_});
  out_ += bytes;
  return {};
}

std::expected<void, StreamError> FakeEnv::write_stderr(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  err_ += bytes;
  return {};
}

process::Result<process::Child> FakeEnv::spawn(const process::SpawnOptions& options) {
  // The options go through as given; variables set on this object are not added to them.
  return process::spawn(options);
}

process::Result<process::Ran> FakeEnv::run(const process::SpawnOptions& options, std::string_view input,
                                           const process::RunLimits& limits) {
  return process::run(options, input, limits);
}

}  // namespace qm
