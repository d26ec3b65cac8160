// Test support for the process tests: a shell child's options, and a thread
// whose signals are set the way a parent's might be, which a child must not
// inherit.
#pragma once

#include <signal.h>

#include <string>

#include "platform/process/process.h"

namespace qm::process::test_support {

// `/bin/sh -c script` with only PATH in its environment.
inline SpawnOptions shell(const std::string& script, bool end_with_parent = false) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.environment.base = {"PATH=/usr/bin:/bin"};
  options.end_with_parent = end_with_parent;
  return options;
}

// While it lives (or until `restore`), the process ignores SIGPIPE and the
// calling thread blocks SIGUSR1; then both are as they were. `set()` says
// whether both took.
class AlteredSignals {
 public:
  AlteredSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ignoring_ = ::sigaction(SIGPIPE, &ignore, &previous_action_) == 0;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    blocking_ = pthread_sigmask(SIG_BLOCK, &block, &previous_mask_) == 0;
  }
  ~AlteredSignals() { restore(); }
  AlteredSignals(const AlteredSignals&) = delete;
  AlteredSignals& operator=(const AlteredSignals&) = delete;

  bool set() const { return ignoring_ && blocking_; }
  void restore() {
    if (blocking_) pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    if (ignoring_) ::sigaction(SIGPIPE, &previous_action_, nullptr);
    blocking_ = ignoring_ = false;
  }

 private:
  struct sigaction previous_action_ {};
  sigset_t previous_mask_{};
  bool ignoring_ = false;
  bool blocking_ = false;
};

}  // namespace qm::process::test_support
