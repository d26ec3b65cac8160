/*
 * Finds the first ask with a given correlation by running one visitor over a log, either in a
 * single pass or in two passes over its halves at once. Each pass has its own visitor, tail and id
 * ceiling. The calling thread waits for the second pass before it looks at that pass's result, and
 * takes it over into the caller's tail and ceiling only when the first half ended at the boundary
 * without a match and the second was read without failure. In other cases that result is dropped.
 */
#include "core/exchange/ask_search.h"

#include <stop_token>

#include "platform/process/background.h"

namespace qm::exchange {
namespace {

// Looks for the first ask carrying one correlation in the records shown to
// it, oldest first, stopping after it; `ceiling` sees every line before it.
class AskSearch {
 public:
  AskSearch(const Correlation& correlation, queue::IdCeiling& ceiling)
      : correlation_(correlation), sieve_(correlation.text()), ceiling_(ceiling) {}

  queue::LogTail::Step visit(const transport::RecordView& line) {
    if (sieve_.may_hold(line)) {
      std::optional<AskRecord> ask = read_ask(line);
      if (ask && ask->correlation == correlation_) {
        // The match returns before `ceiling_.see`, so its own id stays out of the bound and a
        // caller can still ask whether an earlier line may share that id.
        found = std::move(ask);
        found_line = line.bytes;
        return queue::LogTail::Step::StopAfter;
      }
    }
    ceiling_.see(line);
    return queue::LogTail::Step::Next;
  }

  std::optional<AskRecord> found;
  std::string found_line;

 private:
  const Correlation& correlation_;
  queue::AheadSieve sieve_;
  queue::IdCeiling& ceiling_;
};

// What the read of a log's second half found, on a thread of its own.
struct SecondHalf {
  queue::LogTail tail;
  queue::IdCeiling ceiling;
  std::optional<AskRecord> found;
  std::string found_line;
  transport::Result<void> walked;
};

}  // namespace

queue::QueueResult<std::optional<AskRecord>> next_ask_with(queue::RawQueue& queue, const Correlation& correlation,
                                                           queue::LogTail& tail, queue::IdCeiling& ceiling,
                                                           std::string* line_out) {
  transport::Transport& io = queue.transport();
  AskSearch search(correlation, ceiling);
  auto finish = [&]() -> queue::QueueResult<std::optional<AskRecord>> {
    if (search.found && line_out != nullptr) *line_out = std::move(search.found_line);
    return std::move(search.found);
  };
  auto rest = [&]() -> queue::QueueResult<std::optional<AskRecord>> {
    auto walked = tail.pass(io, queue.name(), queue::kReadBatch,
                            [&](const transport::RecordView& line) { return search.visit(line); }, [] {});
    if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
    return finish();
  };
  if (!tail.at_start() || !io.visits_side_by_side()) return rest();
  auto halfway = io.halfway_boundary(queue.name());
  if (!halfway) return std::unexpected(queue::QueueError(std::move(halfway.error())));
  if (!*halfway) return rest();

  // What each thread changes for every record lies in its own frame, apart
  // from what the other changes: the two share a cache line only when done.
  SecondHalf second;
  std::stop_source drop_second;
  const transport::Position middle = **halfway;
  process::Background reading([&, dropped = drop_second.get_token()] {
    queue::LogTail second_tail = queue::LogTail::from(middle);
    queue::IdCeiling second_ceiling;
    AskSearch searched(correlation, second_ceiling);
    auto walked = second_tail.pass(
        io, queue.name(), queue::kReadBatch,
        [&](const transport::RecordView& line) {
          if (dropped.stop_requested()) return queue::LogTail::Step::StopBefore;
          return searched.visit(line);
        },
        [] {});
    // The one write to `second`. The calling thread reads it after `wait`, so no lock is needed.
    second = SecondHalf{std::move(second_tail), second_ceiling, std::move(searched.found),
                        std::move(searched.found_line), std::move(walked)};
  });
  bool met = false;
  auto walked = tail.pass(
      io, queue.name(), queue::kReadBatch,
      [&](const transport::RecordView& line) {
        const queue::LogTail::Step step = search.visit(line);
        // The boundary record goes through `visit` first, so it is compared and counted like the
        // others. If it is the match, `met` stays false and `search.found` decides.
        if (step == queue::LogTail::Step::Next && line.position == middle) {
          met = true;
          return queue::LogTail::Step::StopAfter;
        }
        return step;
      },
      [] {});
  // In these three cases the second half's result is not used, so its thread is told to stop at
  // its next record. It must still be waited for, as it refers to locals of this frame.
  if (!walked || search.found || !met) drop_second.request_stop();
  reading.wait();
  if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
  if (search.found || !met) return finish();
  // `tail` and `search` stand just after the boundary record, so reading on from here sees no line
  // twice.
  if (!second.walked) return rest();
  ceiling.merge(second.ceiling);
  if (second.tail.end()) tail = std::move(second.tail);
  search.found = std::move(second.found);
  search.found_line = std::move(second.found_line);
  return finish();
}

}  // namespace qm::exchange
