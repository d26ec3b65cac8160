// The pending asks of a question queue: its asks (first per correlation,
// in log order) whose correlation no record of the answers queue carries.
// Kept up to date as both logs grow: each catch-up reads only what the logs
// gained since the last (the answers first, so that an ask answered
// meanwhile leaves the list), and starts over when either log was replaced.
// What it holds besides the list is the set of correlations answered.
#pragma once

#include <vector>

#include "core/bus/bus_error.h"
#include "core/exchange/asks.h"
#include "core/exchange/correlation_set.h"
#include "core/log_scan/batches.h"
#include "core/log_scan/sieve.h"

namespace qm::exchange {

class PendingAsks {
 public:
  bus::BusResult<void> catch_up(queue::RawQueue& questions, queue::RawQueue& answers);
  std::vector<AskRecord>& list() { return pending_; }

 private:
  queue::StringSieve key_{"correlation"};
  queue::StringSieve queued_{"queued"};
  queue::LogTail answers_;
  queue::LogTail questions_;
  CorrelationSet answered_;
  CorrelationSet seen_;  // the pending asks' correlations, kept when answered later
  std::vector<AskRecord> pending_;
};

}  // namespace qm::exchange
