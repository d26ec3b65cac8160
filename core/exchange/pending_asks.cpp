/*
 * Two tail passes share the answered set, the seen set and the list. The pass over answers records
 * correlations and drops listed asks; the pass over questions then adds asks that neither set
 * holds. What one call gathers stays for the next, so a reply logged ahead of its ask still keeps
 * that ask out.
 */
#include "core/exchange/pending_asks.h"

#include <algorithm>

namespace qm::exchange {

using bus::BusError;
using bus::BusResult;

BusResult<void> PendingAsks::catch_up(queue::RawQueue& questions, queue::RawQueue& answers) {
  for (;;) {
    bool replaced = false;
    auto replied = answers_.pass(
        answers.transport(), answers.name(), queue::kReadBatch,
        [&](const transport::RecordView& line) {
          if (key_.may_hold(line.bytes)) {
            std::optional<CorrelatedRecord> record = read_correlated(line.bytes);
            // A repeated reply finds its correlation in the set already, so the list is searched
            // once per correlation.
            if (record && answered_.insert(record->correlation)) {
              std::erase_if(pending_, [&](const AskRecord& ask) { return ask.correlation == record->correlation; });
            }
          }
          return queue::LogTail::Step::Next;
        },
        [&] { replaced = true; });
    if (!replied) return std::unexpected(BusError(queue::QueueError(std::move(replied.error()))));
    auto asked = questions_.pass(
        questions.transport(), questions.name(), queue::kReadBatch,
        [&](const transport::RecordView& line) {
          if (queued_.may_hold(line.bytes) && key_.may_hold(line.bytes)) {
            std::optional<AskRecord> ask = read_ask(line);
            // Asks count first per correlation, and an answered
            // correlation leaves out every ask carrying it.
            if (ask && !answered_.contains(ask->correlation) && seen_.insert(ask->correlation)) {
              pending_.push_back(std::move(*ask));
            }
          }
          return queue::LogTail::Step::Next;
        },
        [&] { replaced = true; });
    if (!asked) return std::unexpected(BusError(queue::QueueError(std::move(asked.error()))));
    // With either log replaced, the sets and the list may mix old and new records, so all state
    // goes and both are read again.
    if (!replaced) return {};
    *this = PendingAsks();
  }
}

}  // namespace qm::exchange
