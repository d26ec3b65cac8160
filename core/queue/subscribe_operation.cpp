/*
 * Follows a queue's log from its start, handing each readable record to a sink until a record
 * satisfies a predicate, the sink declines or the time runs out. Each round takes a fingerprint of
 * the queue, reads what lies past the last record handled, and then waits for the queue to differ
 * from that fingerprint. The position carried between rounds keeps accepted records from being
 * handed over twice.
 */
#include "core/queue/subscribe_operation.h"

#include "core/log_scan/batches.h"
#include "core/queue/state.h"
#include "platform/clock/clock.h"
#include "platform/json/reader.h"

namespace qm::queue {

QueueResult<SubscribeEnd> subscribe(RawQueue& queue, Env& env, const predicate::Predicate& until,
                                    std::optional<std::uint64_t> timeout_seconds, const RecordSink& sink) {
  // Without a timeout this stays empty and the loop has no time limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout_seconds) deadline = clock::deadline_after_seconds(env.monotonic_now(), *timeout_seconds);
  std::optional<transport::Position> read_from;
  for (;;) {
    // Taken before the read, so that a record appended during it wakes the wait below.
    auto fingerprint = queue.fingerprint();
    if (!fingerprint) return std::unexpected(std::move(fingerprint.error()));
    std::optional<SubscribeEnd> ended;
    // Each record is handed over as it is read, so the log never sits in memory whole.
    auto walked = for_each_record(queue.transport(), queue.name(), read_from, kReadBatch,
                                  [&](const transport::RecordView& read) {
                                    auto value = json::parse(read.bytes);
                                    if (!value) return true;
                                    // The sink comes before the predicate, so the record that ends
                                    // the subscription is delivered too, and a sink that declines
                                    // it makes the end `Stopped`, not `Admitted`.
                                    if (!sink(read.position, *value)) {
                                      ended = SubscribeEnd::Stopped;
                                      return false;
                                    }
                                    read_from = read.position;
                                    if (predicate::evaluate_predicate(until, *value)) {
                                      ended = SubscribeEnd::Admitted;
                                      return false;
                                    }
                                    return true;
                                  });
    if (ended) return *ended;
    if (!walked) return std::unexpected(QueueError(std::move(walked.error())));
    std::chrono::milliseconds wait = kSubscribeSlice;
    if (deadline) {
      const auto now = env.monotonic_now();
      // Checked only after a read, so even a timeout of 0 delivers what the log already holds.
      if (now >= *deadline) return SubscribeEnd::TimedOut;
      // Rounded up, because 0.4 ms left would otherwise become a wait of 0 and the loop would spin
      // until the deadline.
      wait = std::min(kSubscribeSlice, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
    // Only a failure matters here: whether the queue changed or the slice ran out, the next round
    // reads again.
    auto changed = queue.wait_for_change(*fingerprint, wait);
    if (!changed) return std::unexpected(std::move(changed.error()));
  }
}

}  // namespace qm::queue
