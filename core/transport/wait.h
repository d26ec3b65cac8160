// The polling wait for a change: takes a fingerprint every 20 ms until it
// differs from the one waited on or the deadline passes, never sleeping past
// the deadline and taking one last fingerprint after the last sleep.
#pragma once

#include <algorithm>
#include <chrono>

#include "core/transport/transport.h"
#include "platform/clock/clock.h"

namespace qm::transport {

inline constexpr std::chrono::milliseconds kPollInterval{20};

template <class TakeFingerprint>
Result<Change> poll_for_change(const Fingerprint& since, std::chrono::milliseconds timeout,
                               TakeFingerprint&& take) {
  auto deadline = clock::deadline_after(clock::monotonic_now(), timeout);
  for (;;) {
    Result<Fingerprint> now = take();
    if (!now) return std::unexpected(now.error());
    if (*now != since) return Change{Change::Moved, std::move(*now)};
    if (!deadline) {
      clock::sleep_for(kPollInterval);
      continue;
    }
    auto left = *deadline - clock::monotonic_now();
    if (left <= clock::Monotonic::duration::zero()) return Change{Change::Unchanged, std::move(*now)};
    clock::sleep_for(std::min<clock::Monotonic::duration>(kPollInterval, left));
  }
}

}  // namespace qm::transport
