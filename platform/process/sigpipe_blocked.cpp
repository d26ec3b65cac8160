/*
 * Saves the thread's signal mask and SIGPIPE's pending state for the destructor, so both ends must
 * run on the same thread.
 */
#include "platform/process/sigpipe_blocked.h"

#include <pthread.h>

#include <ctime>

namespace qm::process {

SigpipeBlocked::SigpipeBlocked() {
  sigemptyset(&pipe_only_);
  sigaddset(&pipe_only_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
}

SigpipeBlocked::~SigpipeBlocked() {
  // Must come before the mask is restored, since unblocking would deliver the signal.
  if (!was_pending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec zero{0, 0};
      (void)sigtimedwait(&pipe_only_, nullptr, &zero);
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace qm::process
