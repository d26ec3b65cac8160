// The real environment: the system's clocks, variables, random source and
// standard streams.
#include "platform/env/env.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fmt/core.h>
#include <thread>

#include "platform/fs/error.h"
#include "platform/fs/file.h"

// POSIX defines this variable but leaves its declaration to the program.
extern char** environ;

namespace qm {
namespace {

StreamError system_error(int code) { return StreamError{fs::system_error_text(code)}; }

// Holds no data of its own: what it reads and changes belongs to the process, so every user of it
// sees the same streams and variables.
class SystemEnv final : public Env {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }

  std::optional<std::string> get(std::string_view name) override {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    // An unset variable gives nothing, while one set to empty text gives an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::string> variables() override {
    std::vector<std::string> entries;
    if (environ == nullptr) return entries;
    // The array ends with a null pointer, and each entry is copied whole, as NAME=value.
    for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
  }

  std::expected<void, StreamError> random_bytes(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      // getrandom may fill only part of a large request, so the span shrinks by what arrived until
      // nothing is left. A signal that interrupts the call just leads to another try.
      const ssize_t n = ::getrandom(out.data(), out.size(), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_error(errno));
      }
      out = out.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<std::string, StreamError> read_stdin(std::size_t limit) override {
    std::string text;
    while (true) {
      auto some = read_stdin_some(64 * 1024);
      if (!some) return std::unexpected(std::move(some.error()));
      // An empty piece means the end of input, the only way this loop succeeds.
      if (some->empty()) return text;
      // The text never grows past limit, so the subtraction cannot wrap. With a limit of 10 and 8
      // bytes held, a piece of 2 is taken and one of 3 is refused before it is added.
      if (some->size() > limit - text.size()) return std::unexpected(input_too_large(limit));
      text += *some;
    }
  }

  // Returns after one successful read, which may bring fewer than max bytes, as pipes and
  // terminals often do. An empty result means the end of input, so max must be above zero for
  // callers to tell the two apart.
  std::expected<std::string, StreamError> read_stdin_some(std::size_t max) override {
    std::string buffer(max, '\0');
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(system_error(errno));
      // Cuts the buffer to what was read, so the unused zero bytes do not pass for input.
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
  }

  bool stdin_is_terminal() override { return ::isatty(STDIN_FILENO) == 1; }

  std::expected<void, StreamError> write_stdout(std::string_view bytes) override {
    // Anything a library left in stdio's buffer goes first, so the order holds.
    if (std::fflush(stdout) != 0) return std::unexpected(system_error(errno));
    return write_all(STDOUT_FILENO, bytes);
  }

  std::expected<void, StreamError> write_stderr(std::string_view bytes) override {
    return write_all(STDERR_FILENO, bytes);
  }

  process::Result<process::Child> spawn(const process::SpawnOptions& options) override {
    return process::spawn(options);
  }

  process::Result<process::Ran> run(const process::SpawnOptions& options, std::string_view input,
                                    const process::RunLimits& limits) override {
    return process::run(options, input, limits);
  }
};

}  // namespace

StreamError input_too_large(std::size_t limit) {
  return StreamError{fmt::format("the input is larger than {} bytes", limit)};
}

Env& Env::system() {
  // Created on the first call, with initialization that is safe across threads; later calls return
  // the same object.
  static SystemEnv env;
  return env;
}

std::expected<void, StreamError> write_all(int fd, std::string_view bytes) {
  auto written = fs::write_all_fd(fd, bytes);
  // Turns the error code from the file layer into the message text that stream callers expect.
  if (!written) return std::unexpected(system_error(written.error()));
  return {};
}

}  // namespace qm
