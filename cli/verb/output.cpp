// Writing to standard output under its lock.
#include "cli/verb/output.h"

namespace qm::cli {
namespace {

// A function-local static is built on first use, thread-safely, so the mutex exists however early
// a lock is taken.
std::recursive_mutex& stdout_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

// Blocks while another thread holds the lock.
StdoutLock::StdoutLock(Env& env) : env_(env), lock_(stdout_mutex()) {}

std::expected<void, CliError> write_stdout(StdoutLock& lock, std::string_view bytes) {
  auto written = lock.env().write_stdout(bytes);
  if (!written) return std::unexpected(CliError::failed("cannot write to stdout: " + written.error().message()));
  return {};
}

}  // namespace qm::cli
