// Standard output for the verbs: the process-wide reentrant lock the verb
// holds while it runs, the single write (and flush) of a rendered buffer
// through the program's `Env`, and the line ending of output buffers.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/verb/cli_error.h"
#include "platform/env/env.h"

namespace qm::cli {

// Holds the process-wide standard-output lock for its lifetime, and the
// `Env` whose standard output it guards. The lock is reentrant: the thread
// holding it may take it again.
class StdoutLock {
 public:
  explicit StdoutLock(Env& env);
  StdoutLock(const StdoutLock&) = delete;
  StdoutLock& operator=(const StdoutLock&) = delete;

  Env& env() const { return env_; }

 private:
  Env& env_;
  std::unique_lock<std::recursive_mutex> lock_;
};

// Writes all of `bytes` to standard output, then flushes it. A failure is
// "cannot write to stdout: {system error}", class 0.
std::expected<void, CliError> write_stdout(StdoutLock& lock, std::string_view bytes);

// Ends a line in an output buffer.
inline void push_newline(std::string& buffer) { buffer.push_back('\n'); }

}  // namespace qm::cli
