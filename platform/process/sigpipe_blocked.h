// A write to a pipe whose reader has closed its end fails with EPIPE, and the
// kernel also raises SIGPIPE on the writing thread, whose default ends the
// program. While a `SigpipeBlocked` lives, SIGPIPE is blocked on this thread;
// at its end a SIGPIPE raised meanwhile is taken back (one that was already
// pending stays), so the writer sees the EPIPE only. Used by every write of
// this module to a pipe.
#pragma once

#include <signal.h>

namespace qm::process {

class SigpipeBlocked {
 public:
  SigpipeBlocked();
  ~SigpipeBlocked();
  SigpipeBlocked(const SigpipeBlocked&) = delete;
  SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool was_pending_ = false;
};

}  // namespace qm::process
