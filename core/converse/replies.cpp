/*
 * Binds a reply to a pending question and appends it to the answers queue. `bind_reply` finds the
 * question by correlation, or takes the only one pending, while `reply_at_position` finds it by
 * the position of its claim. Both go through `append_reply`, which routes, judges and pushes, and
 * only then do they release the claim in the questions queue's state. The append comes first
 * because the release records the position where the reply landed.
 */
#include "core/converse/replies.h"

#include <fmt/core.h>

#include "core/converse/judge.h"
#include "core/validator/validator.h"
#include "core/converse/open.h"
#include "core/converse/send.h"
#include "core/queue/log.h"

namespace qm::converse {
namespace {

std::string answered_first_message(transport::Position given, const transport::QueueName& answers,
                                   std::optional<transport::Position> reply_position) {
  return fmt::format(
      "the record pending at position {} was answered by another reply first; this reply was appended to {} at "
      "position {} and answers nothing",
      given.token(), answers.text(), reply_position ? reply_position->token() : 0);
}

// Called before anything is routed or pushed, so a reply of the wrong kind leaves both queues as
// they were.
BusResult<json::Value> require_object(json::Value reply, const transport::QueueName& answers) {
  if (!reply.is_object()) {
    return std::unexpected(
        BusError(queue::QueueError(queue::QueueError::NotAnObject{answers, queue::json_kind_word(reply)})));
  }
  return reply;
}

}  // namespace

// Names at most eight correlations to keep the message short: with 10 pending it lists 8 and ends
// " and 2 more".
std::string pending_there_message(std::span<const AskRecord> pending) {
  if (pending.empty()) return "nothing is pending there";
  std::string listed;
  const std::size_t shown = std::min<std::size_t>(pending.size(), 8);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) listed += ", ";
    listed += pending[i].correlation.text();
  }
  std::string more;
  if (pending.size() > 8) more = fmt::format(" and {} more", pending.size() - 8);
  return fmt::format("pending there: {}{}", listed, more);
}

// Returns every landing, and separately the position on the answers queue, which stays empty when
// the layout sends the reply elsewhere.
BusResult<AppendedReply> append_reply(const bus::Bus& bus, Env& env, const transport::QueueName& answers,
                                      const std::optional<Correlation>& correlation, json::Value reply) {
  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, answers, reply);
  if (!routed) return std::unexpected(std::move(routed.error()));
  // The correlation is put on after routing, and only on object records bound for the answers
  // queue. Records routed to other queues go out as the layout made them.
  if (correlation) {
    for (bus::Routed& pair : *routed) {
      if (pair.queue == answers && pair.record.is_object()) {
        pair.record.as_object().set("correlation", json::Value(correlation->text()));
      }
    }
  }
  // The verdict comes before the push loop, so a refused reply is appended nowhere.
  const validator::Verdict verdict = validator::judge_record(bus, answers, reply, *routed, correlation, env);
  if (std::optional<queue::QueueError> refused = verdict_to_error(verdict, answers)) {
    return std::unexpected(BusError(std::move(*refused)));
  }
  AppendedReply appended;
  for (bus::Routed& pair : *routed) {
    // Has to be worked out before the push moves `pair.queue` away.
    const bool on_answers = pair.queue == answers;
    BusResult<std::vector<Sent>> pushed = push_routed(bus, {bus::Routed{std::move(pair.queue), std::move(pair.record)}});
    if (!pushed) return std::unexpected(std::move(pushed.error()));
    const Sent& sent = pushed->front();
    appended.sent.push_back(sent.landing());
    // If several records land on the answers queue, the last position is the one reported.
    if (on_answers) appended.on_answers = sent.stored.position;
  }
  return appended;
}

BusResult<BoundReply> bind_reply(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                 const std::optional<Correlation>& correlation, json::Value reply) {
  BusResult<AskQueues> queues = open_ask_queues(bus, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  BusResult<json::Value> object = require_object(std::move(reply), queues->answers.name());
  if (!object) return std::unexpected(std::move(object.error()));

  auto replied = correlated_records(queues->answers);
  if (!replied) return std::unexpected(BusError(std::move(replied.error())));
  // A question is pending here when no record on the answers queue echoes its correlation; the
  // claim in the queue's state plays no part in this.
  std::set<Correlation> answered;
  for (const CorrelatedRecord& r : *replied) answered.insert(r.correlation);
  auto asks = asks_by_correlation(queues->questions);
  if (!asks) return std::unexpected(BusError(std::move(asks.error())));
  std::vector<AskRecord> pending;
  for (AskRecord& ask : *asks) {
    if (!answered.contains(ask.correlation)) pending.push_back(std::move(ask));
  }

  // Points into `pending`, which must not grow or be reordered from here on.
  const AskRecord* bound = nullptr;
  // With a correlation, only an exact match among the pending questions will do. Without one, the
  // reply binds only if a single question is pending; with none or several it is refused, since
  // choosing among them would be a guess.
  if (correlation) {
    for (const AskRecord& ask : pending) {
      if (ask.correlation == *correlation) {
        bound = &ask;
        break;
      }
    }
    if (bound == nullptr) {
      return std::unexpected(BusError::Unbound{
          queue.text(), fmt::format("no pending ask carries the correlation {}, so the reply echoing it answers "
                                    "nothing; {}",
                                    correlation->text(), pending_there_message(pending))});
    }
  } else if (pending.size() == 1) {
    bound = &pending.front();
  } else if (pending.empty()) {
    return std::unexpected(
        BusError::Unbound{queue.text(), "the reply echoes no correlation, and no ask is pending to bind it to"});
  } else {
    return std::unexpected(BusError::Unbound{
        queue.text(), fmt::format("the reply echoes no correlation, and {} asks are pending, so it binds to none of "
                                  "them; echo one — {}",
                                  pending.size(), pending_there_message(pending))});
  }

  BusResult<AppendedReply> appended =
      append_reply(bus, env, queues->answers.name(), bound->correlation, std::move(*object));
  if (!appended) return std::unexpected(std::move(appended.error()));
  // A reply that did not reach the answers queue leaves the claim as it is.
  if (appended->on_answers) {
    auto held = queues->questions.state();
    if (!held) return std::unexpected(BusError(std::move(held.error())));
    // The state may hold nothing or another question, as replies need not come in queue order. The
    // claim is released only when it is for this question's id; otherwise the appended reply alone
    // marks it answered.
    if (*held && (*held)->id == bound->id) {
      auto released = queues->questions.answer_pending(bound->id, *appended->on_answers);
      if (!released) return std::unexpected(BusError(std::move(released.error())));
    }
  }
  return BoundReply{BoundQuestion{bound->id, bound->position, bound->record}, bound->correlation,
                    std::move(appended->sent), appended->on_answers.has_value()};
}

// The position must be that of the pending claim. If the claim is no longer pending, the log is
// searched to tell a reply that came too late from a position that was never right.
BusResult<BoundReply> reply_at_position(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                        transport::Position position, json::Value reply) {
  BusResult<AskQueues> queues = open_ask_queues(bus, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  const transport::QueueName answers = queues->answers.name();
  BusResult<json::Value> object = require_object(std::move(reply), answers);
  if (!object) return std::unexpected(std::move(object.error()));

  auto pending = queue::check_pending_position(queues->questions, position);
  if (pending) {
    std::optional<Correlation> correlation = correlation_of(pending->record);
    BusResult<AppendedReply> appended = append_reply(bus, env, answers, correlation, std::move(*object));
    if (!appended) return std::unexpected(std::move(appended.error()));
    // Starts as not answered; the flag is set only once the release below succeeds.
    BoundReply bound{BoundQuestion{pending->id, pending->position, pending->record}, correlation,
                     std::move(appended->sent), false};
    if (!appended->on_answers) return bound;
    auto released = queues->questions.answer_pending(pending->id, *appended->on_answers);
    if (!released) return std::unexpected(BusError(std::move(released.error())));
    // False means the claim was gone by the time of the release. The reply is already appended by
    // then, so the error tells where it landed.
    if (!*released) {
      return std::unexpected(BusError::Unbound{queue.text(), answered_first_message(position, answers, appended->on_answers)});
    }
    bound.answered = true;
    return bound;
  }
  // Only a `Pending` refusal can mean a lost race; other errors are returned as they are.
  if (!pending.error().is<queue::QueueError::Pending>()) return std::unexpected(BusError(std::move(pending.error())));

  // Nothing pending there now: a claim at that position may have been
  // answered already, in which case the reply lost a race.
  auto batch = queues->questions.transport().read(queue, std::nullopt, UINT64_MAX);
  if (!batch) return std::unexpected(BusError(std::move(batch.error())));
  std::optional<queue::QueueLine> claimed;
  bool found = false;
  // Looks for a claim at exactly this position followed by an answer with the same id: a claim of
  // id 4 at position 12, then a later `Answered` for 4. An answer met before the claim is ignored,
  // because `claimed` is still empty.
  for (const transport::ReadRecord& line : batch->records) {
    std::optional<queue::QueueLine> parsed = queue::parse_queue_event(line.bytes, queues->questions.conversion());
    if (!parsed || !parsed->event) continue;
    if (*parsed->event == queue::QueueEvent::Claimed && line.position == position) {
      claimed = std::move(parsed);
    } else if (*parsed->event == queue::QueueEvent::Answered && claimed && parsed->id == claimed->id) {
      found = true;
      break;
    }
  }
  // With no such pair the position was not an answered claim, so the first refusal stands.
  if (!found) return std::unexpected(BusError(std::move(pending.error())));
  std::optional<Correlation> correlation = correlation_of(claimed->record);
  // The late reply is still appended, with the claimed record's correlation, and the error below
  // gives its position. Nothing is released, as the claim has already been answered.
  BusResult<AppendedReply> appended = append_reply(bus, env, answers, correlation, std::move(*object));
  if (!appended) return std::unexpected(std::move(appended.error()));
  if (!appended->on_answers) {
    return BoundReply{BoundQuestion{claimed->id, position, claimed->record}, correlation, std::move(appended->sent),
                      false};
  }
  return std::unexpected(BusError::Unbound{queue.text(), answered_first_message(position, answers, appended->on_answers)});
}

}  // namespace qm::converse
