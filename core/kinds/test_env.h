// A fixed environment for tests of code that reads variables through `Env`:
// the variables given, a clock that stands still, no standard input, standard
// output and error kept in strings, and no child process.
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "platform/env/env.h"

namespace qm::testing {

class TestEnv : public Env {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::string out;
  std::string err;

  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::time_point{}; }
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::time_point{}; }
  void sleep_for(std::chrono::nanoseconds) override {}
  std::optional<std::string> get(std::string_view name) override {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::vector<std::string> variables() override {
    std::vector<std::string> all;
    for (const auto& [name, value] : vars) all.push_back(name + "=" + value);
    return all;
  }
  std::expected<void, StreamError> random_bytes(std::span<std::uint8_t> bytes) override {
    for (auto& b : bytes) b = 0;
    return {};
  }
  std::expected<std::string, StreamError> read_stdin(std::size_t) override { return std::string(); }
  std::expected<std::string, StreamError> read_stdin_some(std::size_t) override { return std::string(); }
  bool stdin_is_terminal() override { return false; }
  std::expected<void, StreamError> write_stdout(std::string_view bytes) override {
    out += bytes;
    return {};
  }
  std::expected<void, StreamError> write_stderr(std::string_view bytes) override {
    err += bytes;
    return {};
  }
  // The code under test never starts a child; reaching one is a broken test.
  [[noreturn]] process::Result<process::Child> spawn(const process::SpawnOptions&) override { std::abort(); }
  [[noreturn]] process::Result<process::Ran> run(const process::SpawnOptions&, std::string_view,
                                                 const process::RunLimits&) override {
    std::abort();
  }
};

}  // namespace qm::testing
