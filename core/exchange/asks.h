// Questions on queues. A question is a record pushed on a queue with state
// (the question queue) carrying a minted correlation; its answer is a record
// on the question queue's answers queue echoing that correlation. Raising a
// question, listening again for an earlier one, waiting for its reply, and
// the scans of both queues that replies (replies.h) use as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ask/correlation.h"
#include "core/bus/bus.h"
#include "core/bus/bus_error.h"
#include "core/log_scan/batches.h"
#include "core/queue/queue.h"
#include "core/queue/records.h"
#include "platform/env/env.h"
#include "platform/json/value.h"

namespace qm::exchange {

using ask::Address;
using ask::Asker;
using ask::Correlation;

struct AskQueues {
  queue::RawQueue questions;
  queue::RawQueue answers;
};

// The queue and its answers queue, their notices written to standard error.
// A plain queue, or one without `answers`, takes no questions.
bus::BusResult<AskQueues> open_ask_queues(const bus::Bus& bus, Env& env, const transport::QueueName& queue);

// The record's top-level `correlation` when it is text the correlation rule
// accepts.
std::optional<Correlation> correlation_of(const json::Value& record);

// One `queued` question with a valid correlation and an id, first per
// correlation, in log order; the record without its `event` key.
struct AskRecord {
  std::uint64_t id = 0;
  json::Value record;
  transport::Position position;
  Correlation correlation;
};
queue::QueueResult<std::vector<AskRecord>> asks_by_correlation(queue::RawQueue& queue);
// The line as such a question, or none.
std::optional<AskRecord> read_ask(const transport::RecordView& line);

// Every record carrying a valid top-level `correlation` (event lines other
// than `queued` left out), in log order, duplicates included.
struct CorrelatedRecord {
  Correlation correlation;
  json::Value record;
};
queue::QueueResult<std::vector<CorrelatedRecord>> correlated_records(queue::RawQueue& queue);
// The line as such a record, or none.
std::optional<CorrelatedRecord> read_correlated(std::string_view line);

// The first ask carrying `correlation` (the one `asks_by_correlation` lists
// for it), and the first record carrying it as `correlated_records` lists
// them: each read streams the log and parses only the lines that may hold
// the correlation.
queue::QueueResult<std::optional<AskRecord>> find_ask(queue::RawQueue& queue, const Correlation& correlation);
queue::QueueResult<std::optional<CorrelatedRecord>> find_correlated(queue::RawQueue& queue,
                                                                    const Correlation& correlation);

// What one process waiting for a question's reply has read of the two logs,
// so that each pass reads only what was appended since the last one: the
// answers read so far hold no reply echoing the correlation, and the
// question log read so far leaves `fold` with the question's abandoned flag.
struct QuestionWatch {
  queue::LogTail answers;
  queue::LogTail questions;
  queue::AbandonedFold fold{0};
};

struct RaisedQuestion {
  Correlation correlation;
  queue::RawQueue questions;
  queue::RawQueue answers;
  std::optional<Asker> asker;
  transport::Position position;
  std::uint64_t id = 0;
  QuestionWatch watch;
};

// Raises a new question: mints a correlation no ask on the queue carries
// (drawn again until none does), writes `blocking`, `asker`, `about` and
// `correlation` into it, judges it, and pushes what the profile routes.
bus::BusResult<RaisedQuestion> run_ask(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                       json::Value question, const std::optional<Asker>& asker,
                                       const std::optional<Address>& about, bool blocking);

// Listens again for the question carrying `correlation`. A listener naming
// the question's recorded asker takes it back (clears its abandoned mark)
// and holds it: `abandon_on_leave` is then true.
struct Relistened {
  RaisedQuestion question;
  bool abandon_on_leave = false;
};
bus::BusResult<Relistened> listen_again(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                        const Correlation& correlation, const std::optional<Asker>& listener);

// The first record echoing `correlation` in the records of `answers` that
// `tail` has not read; the tail stops before it, so the next pass meets it again.
queue::QueueResult<std::optional<CorrelatedRecord>> next_reply_with(queue::RawQueue& answers,
                                                                    const Correlation& correlation,
                                                                    queue::LogTail& tail);

// The first record of the answers queue echoing the question's correlation.
queue::QueueResult<std::optional<CorrelatedRecord>> reply_for_correlation(RaisedQuestion& question);

// Whether the question queue's log leaves the question abandoned
// (`RawQueue::is_abandoned` for its id).
queue::QueueResult<bool> question_abandoned(RaisedQuestion& question);

// Marks the question abandoned as a listener that held it leaves
// (`RawQueue::set_abandoned` with true for its id).
queue::QueueResult<bool> leave_question(RaisedQuestion& question);

struct AwaitOutcome {
  enum class Kind { Answer, TimedOut, Abandoned, Failed };
  Kind kind = Kind::TimedOut;
  json::Value answer;   // Answer: the reply record without `event`
  std::string message;  // Failed: why
};

// How long a pass sleeps at most while waiting for a reply.
inline constexpr std::chrono::milliseconds REPLY_POLL_SLICE{200};

// Waits for the reply until `deadline` (none: for ever). Each pass checks,
// in order: a reply present, the question abandoned, the deadline passed;
// then sleeps in the answers queue's wait for change. Never fails as such:
// a failure is the Failed outcome.
AwaitOutcome await_reply(const bus::Bus& bus, Env& env, RaisedQuestion& question,
                         std::optional<std::chrono::steady_clock::time_point> deadline);


}  // namespace qm::exchange
