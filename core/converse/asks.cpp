/*
 * Raises a question on one queue and waits for its answer on another, the two records being
 * matched by the `correlation` text each carries. `run_ask` mints a correlation, writes it into
 * the question, then routes, judges and pushes it; `listen_again` rebuilds the same handle from
 * the log for a question asked earlier. Either handle goes to `await_reply`, which loops over the
 * answers queue and the question's abandoned mark. The log is scanned anew on each call, so
 * nothing is remembered here between calls.
 */
#include "core/converse/asks.h"

#include <fmt/core.h>

#include <array>

#include "core/converse/judge.h"
#include "core/validator/validator.h"
#include "core/converse/open.h"
#include "core/converse/send.h"
#include "core/queue/log.h"
#include "core/queue/state.h"

namespace qm::converse {
namespace {

// The record without its `event` key, other keys in their order.
json::Value without_event(json::Value value) {
  if (json::Object* object = value.if_object()) object->erase("event");
  return value;
}

std::string read_failure(const Correlation& correlation, const transport::QueueName& queue, std::string_view why) {
  return fmt::format("the answer to {} on {} could not be read: {}", correlation.text(), queue.text(), why);
}

}  // namespace

// A missing key, a value that is not a string and a text `check_correlation` refuses all give
// none, so callers treat a malformed correlation as an absent one.
std::optional<Correlation> correlation_of(const json::Value& record) {
  const json::Value* value = record.find("correlation");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto checked = ask::check_correlation(value->as_string());
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

// The queue must keep state and declare an answers queue. Both are checked before the second queue
// is opened, so the refusal concerns the queue the caller named.
BusResult<AskQueues> open_ask_queues(const bus::Bus& bus, Env& env, const transport::QueueName& queue) {
  BusResult<queue::RawQueue> questions = open_queue(bus, env, queue);
  if (!questions) return std::unexpected(std::move(questions.error()));
  if (!questions->has_state()) {
    return std::unexpected(BusError(queue::QueueError(queue::QueueError::Plain{queue, queue::kQuestions})));
  }
  // Refers into `questions`, so it has to be used before `questions` is moved into the result.
  const std::optional<transport::QueueName>& answers_name = questions->parts().answers;
  if (!answers_name) {
    return std::unexpected(
        BusError::NotAsked{queue, "it declares no queue its answers are appended to (`answers`)"});
  }
  BusResult<queue::RawQueue> answers = open_queue(bus, env, *answers_name);
  if (!answers) return std::unexpected(std::move(answers.error()));
  return AskQueues{std::move(*questions), std::move(*answers)};
}

// Gives the questions in log order, one for each correlation.
queue::QueueResult<std::vector<AskRecord>> asks_by_correlation(queue::RawQueue& queue) {
  auto scanned = queue::scan_queue(queue.transport(), queue.name(), std::nullopt);
  if (!scanned) return std::unexpected(queue::QueueError(std::move(scanned.error())));
  std::vector<AskRecord> asks;
  std::set<Correlation> seen;
  for (queue::ScannedRecord& line : *scanned) {
    const json::Value* event = line.value.find("event");
    // Only a `queued` line introduces a question; lines with another event, or with none, are
    // passed over.
    if (event == nullptr || !event->is_string() || event->as_string() != "queued") continue;
    // `event` points into `line.value` and must not be used after this move.
    json::Value record = without_event(std::move(line.value));
    std::optional<Correlation> correlation = correlation_of(record);
    std::optional<std::uint64_t> id = queue::record_id(record);
    // A queued record without a usable correlation or id is skipped rather than reported, so one
    // such line does not fail the scan.
    if (!correlation || !id) continue;
    // The first question with a correlation keeps it: if ids 3 and 7 carry the same one, only 3 is
    // returned. The insert copies the correlation, which is moved from on the next line.
    if (!seen.insert(*correlation).second) continue;
    asks.push_back(AskRecord{*id, std::move(record), line.position, std::move(*correlation)});
  }
  return asks;
}

// Looser than `asks_by_correlation`: no id is needed, repeats are kept, and a line without an
// `event` string counts, so a queue of plain records can serve as the answers queue.
queue::QueueResult<std::vector<CorrelatedRecord>> correlated_records(queue::RawQueue& queue) {
  auto scanned = queue::scan_queue(queue.transport(), queue.name(), std::nullopt);
  if (!scanned) return std::unexpected(queue::QueueError(std::move(scanned.error())));
  std::vector<CorrelatedRecord> records;
  for (queue::ScannedRecord& line : *scanned) {
    const json::Value* event = line.value.find("event");
    if (event != nullptr && event->is_string() && event->as_string() != "queued") continue;
    json::Value record = without_event(std::move(line.value));
    std::optional<Correlation> correlation = correlation_of(record);
    if (!correlation) continue;
    records.push_back(CorrelatedRecord{std::move(*correlation), std::move(record)});
  }
  return records;
}

// Draws again on a collision, so the loop ends only with an unused correlation or a failure of the
// random source.
std::expected<Correlation, StreamError> mint_unused_correlation(Env& env, const std::set<Correlation>& used) {
  for (;;) {
    std::array<std::uint8_t, 16> bytes{};
    auto filled = env.random_bytes(bytes);
    if (!filled) return std::unexpected(std::move(filled.error()));
    Correlation minted = ask::correlation_from_random(bytes);
    if (!used.contains(minted)) return minted;
  }
}

// Everything that can refuse the question, from opening the queues to the verdict, runs before the
// first push.
BusResult<RaisedQuestion> run_ask(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                  json::Value question, const std::optional<Asker>& asker,
                                  const std::optional<Address>& about, bool blocking) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  if (!question.is_object()) {
    return std::unexpected(
        BusError(queue::QueueError(queue::QueueError::NotAnObject{queue, queue::json_kind_word(question)})));
  }
  auto asks = asks_by_correlation(queues->questions);
  if (!asks) return std::unexpected(BusError(std::move(asks.error())));
  std::set<Correlation> used;
  for (const AskRecord& ask : *asks) used.insert(ask.correlation);
  auto minted = mint_unused_correlation(env, used);
  if (!minted) {
    return std::unexpected(BusError::NotAsked{queue, fmt::format("no correlation could be minted: {}", minted.error().message())});
  }

  // The keys are set before routing and judging, so both see the correlation the answer must echo.
  // Without an `asker` or `about` argument, a key of that name already in the question stays as it
  // was.
  json::Object& object = question.as_object();
  object.set("blocking", json::Value(blocking));
  if (asker) object.set("asker", json::Value(asker->text()));
  if (about) object.set("about", json::Value(about->text()));
  object.set("correlation", json::Value(minted->text()));

  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, queue, question);
  if (!routed) return std::unexpected(std::move(routed.error()));
  // Judged before the push loop, so a refused question is appended nowhere.
  const validator::Verdict verdict = validator::judge_record(bus, queue, question, *routed, *minted, env);
  if (std::optional<queue::QueueError> refused = verdict_to_error(verdict, queue)) {
    return std::unexpected(BusError(std::move(*refused)));
  }

  std::optional<queue::StoredRecord> kept;
  // Pushed one at a time to tell which stored record landed on the asked queue. A failure returns
  // at once and does not undo earlier pushes. If several land on that queue, the last is kept.
  for (bus::Routed& pair : *routed) {
    // Compared here because the push below moves `pair.queue` away.
    const bool on_question_queue = pair.queue == queue;
    BusResult<std::vector<Sent>> pushed =
        push_routed(bus, env, {bus::Routed{std::move(pair.queue), std::move(pair.record)}});
    if (!pushed) return std::unexpected(std::move(pushed.error()));
    if (on_question_queue) kept = std::move(pushed->front().stored);
  }
  // The handle needs a position and an id on the asked queue; without the id, `await_reply` could
  // not look up the abandoned mark.
  if (!kept || !kept->id) {
    return std::unexpected(
        BusError::NotAsked{queue, "the layout routed the question to no record with an id on the queue it was asked on"});
  }
  return RaisedQuestion{std::move(*minted), std::move(queues->questions), std::move(queues->answers), asker,
                        kept->position, *kept->id};
}

BusResult<Relistened> listen_again(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                   const Correlation& correlation, const std::optional<Asker>& listener) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  auto asks = asks_by_correlation(queues->questions);
  if (!asks) return std::unexpected(BusError(std::move(asks.error())));
  // Points into `asks`, which must stay unchanged until the result is built.
  const AskRecord* found = nullptr;
  for (const AskRecord& ask : *asks) {
    if (ask.correlation == correlation) {
      found = &ask;
      break;
    }
  }
  if (found == nullptr) {
    return std::unexpected(BusError::Unbound{
        queue.text(),
        fmt::format("no question on {} carries the correlation {}", queue.text(), correlation.text())});
  }
  std::optional<Asker> recorded;
  if (const json::Value* value = found->record.find("asker"); value != nullptr && value->is_string()) {
    // A recorded asker that fails the check counts as none, so no listener can hold the question.
    if (auto checked = ask::check_asker(value->as_string(), "the recorded asker")) recorded = std::move(*checked);
  }
  // Both must be present and equal; two absent askers do not match.
  const bool holds = listener && recorded && *listener == *recorded;
  // Only the original asker clears the abandoned mark. Another listener still gets the handle,
  // with `holds` false, and leaves the mark alone.
  if (holds) {
    auto cleared = queues->questions.set_abandoned(found->id, false);
    if (!cleared) return std::unexpected(BusError(std::move(cleared.error())));
  }
  return Relistened{RaisedQuestion{correlation, std::move(queues->questions), std::move(queues->answers),
                                   std::move(recorded), found->position, found->id},
                    holds};
}

// When several replies echo the correlation, the earliest in the log is the answer.
queue::QueueResult<std::optional<CorrelatedRecord>> reply_for_correlation(RaisedQuestion& question) {
  auto records = correlated_records(question.answers);
  if (!records) return std::unexpected(std::move(records.error()));
  for (CorrelatedRecord& record : *records) {
    if (record.correlation == question.correlation) return std::move(record);
  }
  return std::nullopt;
}

// Each round looks for a reply, then for abandonment, then at the deadline. An answer already
// there therefore wins over both, even when the deadline has passed on entry. Without a deadline
// the loop runs until one of the other outcomes.
AwaitOutcome await_reply(const bus::Bus& bus, Env& env, RaisedQuestion& question,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  const transport::QueueName& asked_on = question.questions.name();
  auto failed = [&](std::string_view why) {
    return AwaitOutcome{AwaitOutcome::Kind::Failed, {}, read_failure(question.correlation, asked_on, why)};
  };
  for (;;) {
    // Taken before the scan, so a reply appended just after it makes the queue differ from this
    // fingerprint. Taken after the scan, it could already include a reply the scan missed, and the
    // wait would sit out its slice.
    auto fingerprint = question.answers.fingerprint();
    if (!fingerprint) return failed(fingerprint.error().message());
    auto reply = reply_for_correlation(question);
    if (!reply) return failed(reply.error().message());
    if (*reply) {
      json::Value answer = std::move((*reply)->record);
      // Only an answers queue with a schema has its replies checked. A check that could not run
      // and a reply that does not conform both end the wait as failed; later replies are not
      // tried.
      if (const std::optional<schema::SchemaId>& schema = question.answers.parts().schema) {
        auto checked = bus.registry->validate(*schema, answer);
        std::string refusal;
        if (!checked) refusal = checked.error().message();
        else if (*checked) refusal = (*checked)->message();
        if (!refusal.empty()) {
          return AwaitOutcome{AwaitOutcome::Kind::Failed, {},
                              fmt::format("the reply echoing {} on {} is refused: {}", question.correlation.text(),
                                          question.answers.name().text(), refusal)};
        }
      }
      // Every JSON value reads as the answer type (any JSON value).
      return AwaitOutcome{AwaitOutcome::Kind::Answer, std::move(answer), {}};
    }
    auto abandoned = question.questions.is_abandoned(question.id);
    if (!abandoned) return failed(abandoned.error().message());
    if (*abandoned) return AwaitOutcome{AwaitOutcome::Kind::Abandoned, {}, {}};

    std::chrono::milliseconds wait = REPLY_POLL_SLICE;
    if (deadline) {
      const auto now = env.monotonic_now();
      if (now >= *deadline) return AwaitOutcome{AwaitOutcome::Kind::TimedOut, {}, {}};
      // Rounded up so that a remainder of 0.4 ms waits 1 ms; rounding down would give 0 and spin
      // until the deadline.
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      wait = std::min(remaining, REPLY_POLL_SLICE);
    }
    // Whether the queue changed or the slice ran out makes no difference: the next round scans
    // again, which is also how an abandonment gets noticed.
    auto changed = question.answers.wait_for_change(*fingerprint, wait);
    if (!changed) return failed(changed.error().message());
  }
}

}  // namespace qm::converse
