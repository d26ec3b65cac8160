// Writing to standard output under its lock.
#include "cli/lib/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fs/error.h"

namespace qm::cli {
namespace {

std::recursive_mutex& stdout_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

StdoutLock::StdoutLock() : lock_(stdout_mutex()) {}

std::expected<void, CliError> write_stdout(StdoutLock&, std::string_view bytes) {
  // Anything a library left in stdio's buffer goes first, so the order holds.
  if (std::fflush(stdout) != 0)
    return std::unexpected(CliError::failed("cannot write to stdout: " + fs::system_error_text(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress would otherwise loop for ever.
      const int err = n < 0 ? errno : EIO;
      return std::unexpected(CliError::failed("cannot write to stdout: " + fs::system_error_text(err)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qm::cli
