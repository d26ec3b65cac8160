/*
 * Carries a question from being asked to being answered, abandoned or timed out, over two logs:
 * the queue it is asked on and the queue that one declares for answers. `run_ask` appends a
 * question under a new correlation, and `listen_again` finds an earlier one by its correlation;
 * both give a `RaisedQuestion`. The waiting and leaving functions work on that object, whose
 * `watch` holds a tail into each log and a fold of the abandoned mark, so that repeated calls read
 * on instead of starting over. The question log's tail and the fold must stay in step.
 */
#include "core/exchange/asks.h"

#include <fmt/core.h>

#include <array>

#include "core/exchange/ask_search.h"
#include "core/exchange/correlation_set.h"
#include "core/exchange/judge.h"
#include "core/validator/validator.h"
#include "core/exchange/open.h"
#include "core/exchange/send.h"
#include "core/log_scan/sieve.h"
#include "core/queue/abandon.h"
#include "core/queue/records.h"
#include "platform/process/background.h"

namespace qm::exchange {

using bus::BusError;
using bus::BusResult;

namespace {

// The record without its `event` key, other keys in their order.
json::Value without_event(json::Value value) {
  // A value that is not an object passes through unchanged; callers then find no correlation in it
  // and drop the line.
  if (json::Object* object = value.if_object()) object->erase("event");
  return value;
}

std::string read_failure(const Correlation& correlation, const transport::QueueName& queue, std::string_view why) {
  return fmt::format("the answer to {} on {} could not be read: {}", correlation.text(), queue.text(), why);
}

}  // namespace

std::optional<Correlation> correlation_of(const json::Value& record) {
  const json::Value* value = record.find("correlation");
  // A missing correlation, one that is not a string and one that fails the check all give the same
  // empty result, so callers skip such a record instead of failing the whole read.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto checked = ask::check_correlation(value->as_string());
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

BusResult<AskQueues> open_ask_queues(const bus::Bus& bus, Env& env, const transport::QueueName& queue) {
  BusResult<queue::RawQueue> questions = open_queue(bus, env, queue);
  if (!questions) return std::unexpected(std::move(questions.error()));
  // Leaving and abandoning write to the question log's state, so a queue without state is refused
  // here, before anything is asked on it. The answers queue needs none.
  if (!questions->has_state()) {
    return std::unexpected(BusError(queue::QueueError(queue::QueueError::Plain{queue, queue::kQuestions})));
  }
  const std::optional<transport::QueueName>& answers_name = questions->declared().answers;
  if (!answers_name) {
    return std::unexpected(
        BusError::NotAsked{queue, "it declares no queue its answers are appended to (`answers`)"});
  }
  // `answers_name` refers into `questions`, so it has to be used before `questions` is moved into
  // the result below.
  BusResult<queue::RawQueue> answers = open_queue(bus, env, *answers_name);
  if (!answers) return std::unexpected(std::move(answers.error()));
  return AskQueues{std::move(*questions), std::move(*answers)};
}

std::optional<AskRecord> read_ask(const transport::RecordView& line) {
  auto value = json::parse(line.bytes);
  if (!value) return std::nullopt;
  const json::Value* event = value->find("event");
  // Only the `queued` line holds the question itself; lines with another event, such as `claimed`,
  // are no asks even when they repeat the correlation.
  if (event == nullptr || !event->is_string() || event->as_string() != "queued") return std::nullopt;
  json::Value record = without_event(std::move(*value));
  std::optional<Correlation> correlation = correlation_of(record);
  std::optional<std::uint64_t> id = queue::record_id(record);
  // Both are required: the correlation ties a reply to the ask, and the id ties later lines of the
  // question log to it.
  if (!correlation || !id) return std::nullopt;
  return AskRecord{*id, std::move(record), line.position, std::move(*correlation)};
}

std::optional<CorrelatedRecord> read_correlated(std::string_view line) {
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  const json::Value* event = value->find("event");
  // Unlike `read_ask`, this accepts a line with no `event`, since an answers log may hold bare
  // records. So `{"correlation":...}` alone is read, the same with `"event":"queued"` is read too,
  // and with `"event":"claimed"` it is skipped. No id is needed either.
  if (event != nullptr && event->is_string() && event->as_string() != "queued") return std::nullopt;
  json::Value record = without_event(std::move(*value));
  std::optional<Correlation> correlation = correlation_of(record);
  if (!correlation) return std::nullopt;
  return CorrelatedRecord{std::move(*correlation), std::move(record)};
}

queue::QueueResult<std::vector<AskRecord>> asks_by_correlation(queue::RawQueue& queue) {
  // A question's line holds the word `queued` and the key `correlation`.
  const queue::StringSieve queued("queued");
  const queue::StringSieve key("correlation");
  std::vector<AskRecord> asks;
  CorrelationSet seen;
  auto walked = queue::for_each_record(queue.transport(), queue.name(), std::nullopt, queue::kReadBatch,
                                       [&](const transport::RecordView& line) {
                                         // Both words must be possible before the line is parsed,
                                         // which spares the JSON work on other lines. The sieves
                                         // only rule lines out; `read_ask` makes the decision.
                                         if (!queued.may_hold(line.bytes) || !key.may_hold(line.bytes)) return true;
                                         std::optional<AskRecord> ask = read_ask(line);
                                         // The first ask in log order wins: if ids 4 and 9 carry
                                         // one correlation, only 4 is returned, which agrees with
                                         // what `find_ask` gives.
                                         if (ask && seen.insert(ask->correlation)) asks.push_back(std::move(*ask));
                                         return true;
                                       });
  if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
  return asks;
}

queue::QueueResult<std::vector<CorrelatedRecord>> correlated_records(queue::RawQueue& queue) {
  const queue::StringSieve key("correlation");
  std::vector<CorrelatedRecord> records;
  auto walked = queue::for_each_record(queue.transport(), queue.name(), std::nullopt, queue::kReadBatch,
                                       [&](const transport::RecordView& line) {
                                         // The word `queued` is not looked for here, because a
                                         // record without an `event` counts as well and would be
                                         // lost.
                                         if (!key.may_hold(line.bytes)) return true;
                                         if (auto record = read_correlated(line.bytes)) records.push_back(std::move(*record));
                                         return true;
                                       });
  if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
  return records;
}

namespace {

// Folds what the question log gained since the last pass. A fold that began
// after the log's start and has not met the question's own line (or, for
// `whole`, may have missed an earlier line of its id) folds the log again
// from its start.
queue::QueueResult<void> catch_up(RaisedQuestion& question, bool whole = false) {
  QuestionWatch& watch = question.watch;
  const queue::RecordConversion& conversion = question.questions.conversion();
  // Leaves the loop when the pass fails or the fold knows enough: the abandoned flag for a plain
  // look, or every line of the id when `whole` is set.
  for (;;) {
    auto walked = watch.questions.pass(
        question.questions.transport(), question.questions.name(), queue::kReadBatch,
        [&](const transport::RecordView& line) {
          watch.fold.fold(line.bytes, conversion);
          return queue::LogTail::Step::Next;
        },
        [&] { watch.fold = queue::AbandonedFold(question.id); });
    if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
    if (whole ? watch.fold.whole() : watch.fold.flag_known()) return {};
    // Tail and fold are reset together. A new fold on the old tail would miss the lines already
    // passed, and the old fold on a new tail would take them twice.
    watch.questions = queue::LogTail();
    watch.fold = queue::AbandonedFold(question.id);
  }
}

}  // namespace

queue::QueueResult<std::optional<AskRecord>> find_ask(queue::RawQueue& queue, const Correlation& correlation) {
  // Tail and ceiling are fresh and dropped afterwards, so each call searches the log from its
  // start.
  queue::LogTail tail;
  queue::IdCeiling ceiling;
  return next_ask_with(queue, correlation, tail, ceiling);
}

queue::QueueResult<std::optional<CorrelatedRecord>> find_correlated(queue::RawQueue& queue,
                                                                    const Correlation& correlation) {
  queue::AheadSieve sieve(correlation.text());
  std::optional<CorrelatedRecord> found;
  auto walked = queue::for_each_record(queue.transport(), queue.name(), std::nullopt, queue::kReadBatch,
                                       [&](const transport::RecordView& line) {
                                         if (!sieve.may_hold(line)) return true;
                                         std::optional<CorrelatedRecord> record = read_correlated(line.bytes);
                                         // The sieve may let through a line that holds the text in
                                         // another field, so the parsed correlation decides.
                                         if (!record || record->correlation != correlation) return true;
                                         found = std::move(record);
                                         // Returning false ends the walk, so the first matching
                                         // record in log order is the one given back.
                                         return false;
                                       });
  if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
  return found;
}

BusResult<RaisedQuestion> run_ask(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                  json::Value question, const std::optional<Asker>& asker,
                                  const std::optional<Address>& about, bool blocking) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  // Checked before a correlation is drawn or a log is read; `as_object` further down relies on it.
  if (!question.is_object()) {
    return std::unexpected(
        BusError(queue::QueueError(queue::QueueError::NotAnObject{queue, queue::json_kind_word(question)})));
  }
  // Minted first, then looked for in one pass over the log: an ask carrying
  // it sends the draw back, and the pass starts again for the next one. The
  // pass also leaves the question log's tail where the question's own line
  // is looked for later.
  queue::LogTail tail;
  // Bounds the ids seen by the pass. If they go up to 41 and the question is stored as 42, no
  // earlier line can belong to it, and a later `whole` fold need not go back to the log's start.
  queue::IdCeiling ceiling;
  // The answers log is read for a reply echoing the draw at the same time,
  // where the transport allows: the wait's first pass then reads on from
  // there. A reply can only follow the question's line in time, but a
  // record echoing the draw earlier is found all the same: the log is read
  // from its start either way.
  queue::LogTail answers_tail;
  std::optional<Correlation> minted;
  while (!minted) {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = env.random_bytes(bytes); !filled) {
      return std::unexpected(
          BusError::NotAsked{queue, fmt::format("no correlation could be minted: {}", filled.error().message())});
    }
    Correlation drawn = ask::correlation_from_random(bytes);
    // A pass that met the drawn correlation stopped partway through the log. The next draw has to
    // be looked for from the start, with a bound built from that pass alone.
    tail = queue::LogTail();
    ceiling = queue::IdCeiling();
    answers_tail = queue::LogTail();
    bool answers_read = false;
    std::optional<process::Background> answers_pass;
    if (queues->answers.transport().visits_side_by_side()) {
      // `has_value` tells that the read succeeded, not that a reply was found. A reply found here
      // is not lost, as the pass leaves the tail in front of it.
      answers_pass.emplace([&] { answers_read = next_reply_with(queues->answers, drawn, answers_tail).has_value(); });
    }
    auto used = next_ask_with(queues->questions, drawn, tail, ceiling);
    // The thread writes `answers_read` and `answers_tail` and refers to `drawn`, so it must be
    // done before these are read, moved or go out of scope.
    if (answers_pass) answers_pass->wait();
    // A failed read is read again, and its failure told, while waiting.
    if (!answers_read) answers_tail = queue::LogTail();
    if (!used) return std::unexpected(BusError(std::move(used.error())));
    if (!*used) minted = std::move(drawn);
  }

  // These keys are set before routing and judging, so the record that is judged is the one that is
  // pushed, correlation included.
  json::Object& object = question.as_object();
  object.set("blocking", json::Value(blocking));
  if (asker) object.set("asker", json::Value(asker->text()));
  if (about) object.set("about", json::Value(about->text()));
  object.set("correlation", json::Value(minted->text()));

  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, queue, question);
  if (!routed) return std::unexpected(std::move(routed.error()));
  // Judged before the push, so a refused question leaves no line in any log.
  const validator::Verdict verdict = validator::judge_record(bus, queue, question, *routed, *minted, env);
  if (std::optional<queue::QueueError> refused = verdict_to_error(verdict, queue)) {
    return std::unexpected(BusError(std::move(*refused)));
  }

  BusResult<std::vector<Sent>> pushed = push_routed(bus, env, std::move(*routed));
  if (!pushed) return std::unexpected(std::move(pushed.error()));
  std::optional<queue::StoredRecord> kept;
  // Routing may send records to several queues. Only one stored on the queue asked on gives the
  // question its id and position; if there are several there, the last is kept.
  for (Sent& sent : *pushed) {
    if (sent.queue == queue) kept = std::move(sent.stored);
  }
  if (!kept || !kept->id) {
    return std::unexpected(
        BusError::NotAsked{queue, "the layout routed the question to no record with an id on the queue it was asked on"});
  }
  const std::uint64_t id = *kept->id;
  // The question's own line lies after what the minting pass read; whether
  // a line before could be a record of its id, the ids seen there tell.
  QuestionWatch watch{std::move(answers_tail), std::move(tail),
                      queue::AbandonedFold::after_start(id, ceiling.all_below(id))};
  return RaisedQuestion{std::move(*minted), std::move(queues->questions), std::move(queues->answers), asker,
                        kept->position, id, std::move(watch)};
}

BusResult<Relistened> listen_again(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                   const Correlation& correlation, const std::optional<Asker>& listener) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  queue::LogTail tail;
  queue::IdCeiling ceiling;
  std::string line;
  // This search stops after the ask, so `tail` will not bring that line again; `line` keeps its
  // bytes for the fold below.
  auto found = next_ask_with(queues->questions, correlation, tail, ceiling, &line);
  if (!found) return std::unexpected(BusError(std::move(found.error())));
  if (!*found) {
    return std::unexpected(BusError::Unbound{
        queue.text(),
        fmt::format("no question on {} carries the correlation {}", queue.text(), correlation.text())});
  }
  AskRecord& ask = **found;
  std::optional<Asker> recorded;
  // An asker that is missing, not a string or fails the check counts as none. The question can
  // still be listened to, but then no listener holds it.
  if (const json::Value* value = ask.record.find("asker"); value != nullptr && value->is_string()) {
    if (auto checked = ask::check_asker(value->as_string(), "the recorded asker")) recorded = std::move(*checked);
  }
  // The question log is read on from the ask's own line, folded first.
  QuestionWatch watch{queue::LogTail(), std::move(tail),
                      queue::AbandonedFold::after_start(ask.id, ceiling.all_below(ask.id))};
  // Without this, `catch_up` would not have met the question's own line and would read the log
  // again from its start.
  watch.fold.fold(line, queues->questions.conversion());
  RaisedQuestion question{correlation,      std::move(queues->questions), std::move(queues->answers),
                          std::move(recorded), ask.position,              ask.id,
                          std::move(watch)};
  // Both askers must be present and equal. Otherwise the caller still gets the question to listen
  // to, but the abandoned mark is left as it is.
  const bool holds = listener && question.asker && *listener == *question.asker;
  if (holds) {
    // The whole history of the id is needed here, not just the flag, because
    // `set_abandoned_folded` works from this fold when it clears the mark.
    auto cleared = catch_up(question, true);
    if (!cleared) return std::unexpected(BusError(std::move(cleared.error())));
    auto attended = queue::set_abandoned_folded(question.questions, question.watch.fold, false);
    if (!attended) return std::unexpected(BusError(std::move(attended.error())));
  }
  return Relistened{std::move(question), holds};
}

queue::QueueResult<std::optional<CorrelatedRecord>> next_reply_with(queue::RawQueue& answers,
                                                                    const Correlation& correlation,
                                                                    queue::LogTail& tail) {
  queue::AheadSieve sieve(correlation.text());
  std::optional<CorrelatedRecord> found;
  auto walked = tail.pass(
      answers.transport(), answers.name(), queue::kReadBatch,
      [&](const transport::RecordView& line) {
        // Lines passed over here are behind the tail for good, so a later call with the same tail
        // must ask for the same correlation.
        if (!sieve.may_hold(line)) return queue::LogTail::Step::Next;
        std::optional<CorrelatedRecord> record = read_correlated(line.bytes);
        if (!record || record->correlation != correlation) return queue::LogTail::Step::Next;
        found = std::move(record);
        // The tail stops in front of the reply, so the next call with it finds the same reply
        // again. `run_ask` depends on this: a reply met while minting is still there for the first
        // look of `await_reply`.
        return queue::LogTail::Step::StopBefore;
      },
      [] {});
  if (!walked) return std::unexpected(queue::QueueError(std::move(walked.error())));
  return found;
}

queue::QueueResult<std::optional<CorrelatedRecord>> reply_for_correlation(RaisedQuestion& question) {
  return next_reply_with(question.answers, question.correlation, question.watch.answers);
}

queue::QueueResult<bool> question_abandoned(RaisedQuestion& question) {
  if (!question.questions.has_state()) {
    return std::unexpected(queue::QueueError::Plain{question.questions.name(), queue::kAbandonedRecords});
  }
  // The flag alone is enough for a look, so the cheaper form of `catch_up` is used;
  // `leave_question`, which writes, asks for the whole fold.
  auto caught = catch_up(question);
  if (!caught) return std::unexpected(std::move(caught.error()));
  return question.watch.fold.abandoned;
}

queue::QueueResult<bool> leave_question(RaisedQuestion& question) {
  if (!question.questions.has_state()) {
    return std::unexpected(queue::QueueError::Plain{question.questions.name(), queue::kAbandonedRecords});
  }
  // Brings the fold up to date just before the mark is set, so that the change is made from the
  // latest lines read.
  auto caught = catch_up(question, true);
  if (!caught) return std::unexpected(std::move(caught.error()));
  return queue::set_abandoned_folded(question.questions, question.watch.fold, true);
}

AwaitOutcome await_reply(const bus::Bus& bus, Env& env, RaisedQuestion& question,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
  const transport::QueueName& asked_on = question.questions.name();
  auto failed = [&](std::string_view why) {
    return AwaitOutcome{AwaitOutcome::Kind::Failed, {}, read_failure(question.correlation, asked_on, why)};
  };
  for (;;) {
    // Taken before the reply is looked for. A reply appended between the look and the wait then
    // differs from this fingerprint and ends the wait; taken afterwards, it would already include
    // that reply, which would go unnoticed until the slice ran out.
    auto fingerprint = question.answers.fingerprint();
    if (!fingerprint) return failed(fingerprint.error().message());
    // The reply is looked for before the abandoned mark and the deadline, so an answer that is
    // already there wins over both, even when the deadline has passed on entry.
    auto reply = reply_for_correlation(question);
    if (!reply) return failed(reply.error().message());
    if (*reply) {
      json::Value answer = std::move((*reply)->record);
      if (const std::optional<schema::SchemaId>& schema = question.answers.declared().schema) {
        auto checked = bus.registry->validate(*schema, answer);
        std::string refusal;
        // A check that could not be made and a reply that breaks the schema both end the wait as
        // failed; the loop does not go on to look for a later reply with the same correlation.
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
    auto abandoned = question_abandoned(question);
    if (!abandoned) return failed(abandoned.error().message());
    if (*abandoned) return AwaitOutcome{AwaitOutcome::Kind::Abandoned, {}, {}};

    // The wait watches only the answers log. The slice bounds how long an abandoned mark in the
    // question log can go unseen. Without a deadline the loop runs until an answer, the mark or a
    // failure.
    std::chrono::milliseconds wait = REPLY_POLL_SLICE;
    if (deadline) {
      const auto now = env.monotonic_now();
      if (now >= *deadline) return AwaitOutcome{AwaitOutcome::Kind::TimedOut, {}, {}};
      // Rounded up: with 300 microseconds left this waits 1 millisecond, where rounding down would
      // give 0 and spin until the deadline.
      const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
      wait = std::min(remaining, REPLY_POLL_SLICE);
    }
    // Only a failure matters here. Whether the log changed or the slice ran out, the loop looks at
    // both logs again.
    auto changed = question.answers.wait_for_change(*fingerprint, wait);
    if (!changed) return failed(changed.error().message());
  }
}

}  // namespace qm::exchange
