// Looking for the ask that carries one correlation in a question log, from
// where an earlier pass ended: the pass that mints a correlation, and the one
// that finds the question a listener names.
#pragma once

#include <optional>
#include <string>

#include "core/exchange/asks.h"
#include "core/log_scan/batches.h"
#include "core/log_scan/sieve.h"

namespace qm::exchange {

// The first ask carrying `correlation` in the records `tail` has not read,
// stopping after it (its line into `line` when given); `ceiling` sees every
// line before it. A first pass over a log the transport splits
// (`Transport::halfway_boundary`) reads the two halves side by side, the
// second on a thread of its own, with the same results as one pass: the
// first half is read on this thread up to the record that ends where the
// second starts, which then stands for the rest. Should this thread meet no
// record ending there (the log was replaced meanwhile) or the second half
// fail, this thread reads the rest itself.
queue::QueueResult<std::optional<AskRecord>> next_ask_with(queue::RawQueue& queue, const Correlation& correlation,
                                                           queue::LogTail& tail, queue::IdCeiling& ceiling,
                                                           std::string* line = nullptr);

}  // namespace qm::exchange
