// The polling wait for a change: takes a fingerprint every 20 ms until it
// differs from the one waited on or the deadline passes, never sleeping past
// the deadline and taking one last fingerprint after the last sleep. The
// clock and the sleeps are the seam's, so a test's clock decides the timing.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/transport/transport.h"
#include "platform/clock/clock.h"
#include "platform/env/env.h"

namespace qm::transport {

inline constexpr std::chrono::milliseconds kPollInterval{20};

template <class TakeFingerprint>
Result<Change> poll_for_change(Env& env, const Fingerprint& since, std::chrono::milliseconds timeout,
                               TakeFingerprint&& take) {
  auto deadline = clock::deadline_after(env.monotonic_now(), timeout);
  for (;;) {
    Result<Fingerprint> now = take();
    if (!now) return std::unexpected(now.error());
    if (*now != since) return Change{Change::Moved, std::move(*now)};
    if (!deadline) {
      env.sleep_for(kPollInterval);
      continue;
    }
    auto left = *deadline - env.monotonic_now();
    if (left <= clock::Monotonic::duration::zero()) return Change{Change::Unchanged, std::move(*now)};
    env.sleep_for(std::min<clock::Monotonic::duration>(kPollInterval, left));
  }
}

}  // namespace qm::transport
