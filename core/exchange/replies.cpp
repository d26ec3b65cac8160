#include "core/exchange/replies.h"

#include <fmt/core.h>

#include "core/exchange/pending_asks.h"
#include "core/exchange/judge.h"
#include "core/exchange/open.h"
#include "core/exchange/send.h"
#include "core/log_scan/batches.h"
#include "core/log_scan/record_sieve.h"
#include "core/log_scan/sieve.h"
#include "core/queue/records.h"
#include "core/queue/section.h"
#include "core/validator/validator.h"

namespace qm::exchange {

using bus::BusError;
using bus::BusResult;

namespace {

std::string answered_first_message(transport::Position given, const transport::QueueName& answers,
                                   transport::Position reply_position) {
  return fmt::format(
      "the record pending at position {} was answered by another reply first; this reply was appended to {} at "
      "position {} and answers nothing",
      given.token(), answers.text(), reply_position.token());
}

BusResult<json::Value> require_object(json::Value reply, const transport::QueueName& answers) {
  if (!reply.is_object()) {
    return std::unexpected(
        BusError(queue::QueueError(queue::QueueError::NotAnObject{answers, queue::json_kind_word(reply)})));
  }
  return reply;
}

// What a reply is bound to, as the queues stand when they are looked at.
struct Binding {
  BoundQuestion question;
  std::optional<Correlation> correlation;
  // Bound by a claim position: the reply answers only by releasing the
  // pending slot that claim filled.
  bool by_position = false;
  // That claim was answered already: the reply lands and answers nothing.
  bool answered_before = false;
};

// Binds a reply to a pending ask: the one carrying the given correlation,
// or the only one pending when none is given. Called again inside the
// sections, it reads only what the logs gained since.
class PendingAskBinder {
 public:
  explicit PendingAskBinder(std::optional<Correlation> correlation) : correlation_(std::move(correlation)) {}

  BusResult<Binding> operator()(queue::RawQueue& questions, queue::RawQueue& answers) {
    if (correlation_) {
      auto quick = bind_by_correlation(questions, answers);
      if (!quick) return std::unexpected(std::move(quick.error()));
      if (*quick) return std::move(**quick);
    }
    if (auto caught = pending_.catch_up(questions, answers); !caught) return std::unexpected(std::move(caught.error()));
    std::vector<AskRecord>& pending = pending_.list();
    const transport::QueueName& queue = questions.name();
    if (correlation_) {
      return std::unexpected(BusError::Unbound{
          queue.text(), fmt::format("no pending ask carries the correlation {}, so the reply echoing it answers "
                                    "nothing; {}",
                                    correlation_->text(), pending_there_message(pending))});
    }
    if (pending.size() == 1) {
      const AskRecord& bound = pending.front();
      return Binding{BoundQuestion{bound.id, bound.position, bound.record}, bound.correlation};
    }
    if (pending.empty()) {
      return std::unexpected(
          BusError::Unbound{queue.text(), "the reply echoes no correlation, and no ask is pending to bind it to"});
    }
    return std::unexpected(BusError::Unbound{
        queue.text(), fmt::format("the reply echoes no correlation, and {} asks are pending, so it binds to none "
                                  "of them; echo one — {}",
                                  pending.size(), pending_there_message(pending))});
  }

 private:
  // Asks count first per correlation, so the one pending ask that can carry
  // the correlation is the first ask carrying it, pending while no reply
  // echoes it. None when that does not bind (the full list then tells why).
  BusResult<std::optional<Binding>> bind_by_correlation(queue::RawQueue& questions, queue::RawQueue& answers) {
    if (ask_) {
      // Found before: the log need only still be the one it was found in.
      auto holds = ask_tail_.still_holds(questions.transport(), questions.name());
      if (!holds) return std::unexpected(BusError(queue::QueueError(std::move(holds.error()))));
      if (!*holds) ask_.reset();
    }
    if (!ask_) {
      queue::AheadSieve sieve(correlation_->text());
      auto walked = ask_tail_.pass(
          questions.transport(), questions.name(), queue::kReadBatch,
          [&](const transport::RecordView& line) {
            if (!sieve.may_hold(line)) return queue::LogTail::Step::Next;
            std::optional<AskRecord> ask = read_ask(line);
            if (!ask || ask->correlation != *correlation_) return queue::LogTail::Step::Next;
            ask_ = std::move(ask);
            return queue::LogTail::Step::StopAfter;
          },
          [&] { ask_.reset(); });
      if (!walked) return std::unexpected(BusError(queue::QueueError(std::move(walked.error()))));
      if (!ask_) return std::optional<Binding>();
    }
    // Stops before a reply echoing it, which the next call then meets again.
    auto reply = next_reply_with(answers, *correlation_, reply_tail_);
    if (!reply) return std::unexpected(BusError(std::move(reply.error())));
    if (*reply) return std::optional<Binding>();
    return std::optional<Binding>(Binding{BoundQuestion{ask_->id, ask_->position, ask_->record}, ask_->correlation});
  }

  std::optional<Correlation> correlation_;
  queue::LogTail ask_tail_;
  std::optional<AskRecord> ask_;
  queue::LogTail reply_tail_;
  PendingAsks pending_;
};

// The question the claim ending at `position` handed out: the record pending
// there, or, with nothing pending there now, a claim there that was answered
// already.
BusResult<Binding> bind_to_claim(queue::RawQueue& questions, transport::Position position) {
  auto pending = queue::check_pending_position(questions, position);
  if (pending) {
    std::optional<Correlation> correlation = correlation_of(pending->record);
    return Binding{BoundQuestion{pending->id, pending->position, std::move(pending->record)}, std::move(correlation),
                   true};
  }
  if (!pending.error().is<queue::QueueError::Pending>()) return std::unexpected(BusError(std::move(pending.error())));

  // The lines before the claim's are passed over on their position alone;
  // after it, only lines that may hold its id are parsed.
  const queue::RecordConversion& conversion = questions.conversion();
  std::optional<queue::QueueLine> claimed;
  std::optional<queue::RecordSieve> sieve;
  bool answered = false;
  auto walked = queue::for_each_record(
      questions.transport(), questions.name(), std::nullopt, queue::kReadBatch, [&](const transport::RecordView& line) {
        if (!claimed) {
          if (line.position != position) return true;
          std::optional<queue::QueueLine> parsed = queue::parse_queue_event(line.bytes, conversion);
          // No other line ends there: without a claim there, nothing is found.
          if (!parsed || parsed->event != queue::QueueEvent::Claimed) return false;
          claimed = std::move(parsed);
          sieve.emplace(claimed->id);
          return true;
        }
        if (!sieve->may_hold(line.bytes, conversion)) return true;
        std::optional<queue::QueueLine> parsed = queue::parse_queue_event(line.bytes, conversion);
        answered = parsed && parsed->event == queue::QueueEvent::Answered && parsed->id == claimed->id;
        return !answered;
      });
  if (!walked) return std::unexpected(BusError(queue::QueueError(std::move(walked.error()))));
  if (!answered) return std::unexpected(BusError(std::move(pending.error())));
  std::optional<Correlation> correlation = correlation_of(claimed->record);
  return Binding{BoundQuestion{claimed->id, position, std::move(claimed->record)}, std::move(correlation), true, true};
}

// The reply as it will be pushed: routed, `correlation` set on its objects
// bound for the answers queue, and judged.
BusResult<std::vector<bus::Routed>> prepare_reply(const bus::Bus& bus, Env& env, const transport::QueueName& answers,
                                                  const std::optional<Correlation>& correlation,
                                                  const json::Value& reply) {
  BusResult<std::vector<bus::Routed>> routed = route_record(bus, env, answers, reply);
  if (!routed) return std::unexpected(std::move(routed.error()));
  if (correlation) {
    for (bus::Routed& pair : *routed) {
      if (pair.queue == answers && pair.record.is_object()) {
        pair.record.as_object().set("correlation", json::Value(correlation->text()));
      }
    }
  }
  const validator::Verdict verdict = validator::judge_record(bus, answers, reply, *routed, correlation, env);
  if (std::optional<queue::QueueError> refused = verdict_to_error(verdict, answers)) {
    return std::unexpected(BusError(std::move(*refused)));
  }
  return routed;
}

// Pushes the prepared records in order (through `view` inside a section).
BusResult<AppendedReply> push_reply(const bus::Bus& bus, Env& env, const transport::QueueName& answers,
                                    std::vector<bus::Routed> routed, transport::Transport* view) {
  BusResult<std::vector<Sent>> pushed = push_routed(bus, env, std::move(routed), view);
  if (!pushed) return std::unexpected(std::move(pushed.error()));
  AppendedReply appended;
  for (const Sent& sent : *pushed) {
    appended.sent.push_back(sent.landing());
    if (sent.queue == answers) appended.on_answers = sent.stored.position;
  }
  return appended;
}

// Runs `body(questions, answers, view)` in the answers queue's exclusive
// section with the question queue's nested in it, both queues working
// through the inner view. No other reply on these queues and no claim on the
// question queue comes between binding a reply, appending it and releasing
// the pending slot. (Every reply takes the answers queue first.)
template <class T, class Body>
BusResult<T> in_reply_sections(const AskQueues& queues, Body&& body) {
  return queue::run_exclusive<BusResult<T>>(
      queues.answers.transport(), queues.answers.name(), [&](transport::Transport& outer) -> BusResult<T> {
        return queue::run_exclusive<BusResult<T>>(
            outer, queues.questions.name(), [&](transport::Transport& view) -> BusResult<T> {
              queue::RawQueue questions = queues.questions.through(view);
              queue::RawQueue answers = queues.answers.through(view);
              return body(questions, answers, view);
            });
      });
}

// Appends the prepared reply and, when a record of it landed on the answers
// queue and the bound question holds the pending slot, releases the slot.
// A reply that landed and answers nothing, because another reply answered
// its question first, is reported as beaten; a reply bound by correlation to
// a question outside the slot answers it by landing.
BusResult<BoundReply> land_reply(const bus::Bus& bus, Env& env, transport::Transport& view,
                                 queue::RawQueue& questions, const transport::QueueName& answers, Binding binding,
                                 std::vector<bus::Routed> routed) {
  BusResult<AppendedReply> appended = push_reply(bus, env, answers, std::move(routed), &view);
  if (!appended) return std::unexpected(std::move(appended.error()));
  BoundReply bound{std::move(binding.question), std::move(binding.correlation), std::move(appended->sent), false};
  if (!appended->on_answers) return bound;
  const transport::Position landed = *appended->on_answers;
  const transport::QueueName& queue = questions.name();
  auto beaten = [&](transport::Position claimed_at) {
    return std::unexpected(BusError::Unbound{queue.text(), answered_first_message(claimed_at, answers, landed)});
  };
  if (binding.answered_before) return beaten(bound.question.position);
  auto held = questions.state();
  if (!held) return std::unexpected(BusError(std::move(held.error())));
  const bool holds = *held && (*held)->id == bound.question.id;
  if (holds) {
    auto released = questions.answer_pending(bound.question.id, landed);
    if (!released) return std::unexpected(BusError(std::move(released.error())));
    if (!*released) return beaten((*held)->position);
  } else if (binding.by_position) {
    return beaten(bound.question.position);
  }
  bound.answered = true;
  return bound;
}

// Binds the reply, prepares it outside any section (routing and judging may
// take their time), then binds it again inside the sections and lands it
// only while the binding holds: a question answered meanwhile refuses the
// reply as binding says, and a binding that moved to another question
// prepares the reply again.
template <class Bind>
BusResult<BoundReply> settle_reply(const bus::Bus& bus, Env& env, AskQueues& queues, const json::Value& reply,
                                   Bind&& bind) {
  const transport::QueueName answers = queues.answers.name();
  for (;;) {
    BusResult<Binding> looked = bind(queues.questions, queues.answers);
    if (!looked) return std::unexpected(std::move(looked.error()));
    BusResult<std::vector<bus::Routed>> routed = prepare_reply(bus, env, answers, looked->correlation, reply);
    if (!routed) return std::unexpected(std::move(routed.error()));
    auto landed = in_reply_sections<std::optional<BoundReply>>(
        queues,
        [&](queue::RawQueue& inner_questions, queue::RawQueue& inner_answers,
            transport::Transport& view) -> BusResult<std::optional<BoundReply>> {
          BusResult<Binding> now = bind(inner_questions, inner_answers);
          if (!now) return std::unexpected(std::move(now.error()));
          if (now->question.id != looked->question.id || now->correlation != looked->correlation) {
            return std::optional<BoundReply>();
          }
          auto bound = land_reply(bus, env, view, inner_questions, answers, std::move(*now), std::move(*routed));
          if (!bound) return std::unexpected(std::move(bound.error()));
          return std::optional<BoundReply>(std::move(*bound));
        });
    if (!landed) return std::unexpected(std::move(landed.error()));
    if (*landed) return std::move(**landed);
  }
}

}  // namespace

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

BusResult<AppendedReply> append_reply(const bus::Bus& bus, Env& env, const transport::QueueName& answers,
                                      const std::optional<Correlation>& correlation, json::Value reply) {
  BusResult<std::vector<bus::Routed>> routed = prepare_reply(bus, env, answers, correlation, reply);
  if (!routed) return std::unexpected(std::move(routed.error()));
  return push_reply(bus, env, answers, std::move(*routed), nullptr);
}

BusResult<BoundReply> bind_reply(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                 const std::optional<Correlation>& correlation, json::Value reply) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  BusResult<json::Value> object = require_object(std::move(reply), queues->answers.name());
  if (!object) return std::unexpected(std::move(object.error()));
  PendingAskBinder binder(correlation);
  return settle_reply(bus, env, *queues, *object, binder);
}

BusResult<BoundReply> reply_at_position(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                        transport::Position position, json::Value reply) {
  BusResult<AskQueues> queues = open_ask_queues(bus, env, queue);
  if (!queues) return std::unexpected(std::move(queues.error()));
  BusResult<json::Value> object = require_object(std::move(reply), queues->answers.name());
  if (!object) return std::unexpected(std::move(object.error()));
  return settle_reply(bus, env, *queues, *object,
                      [&](queue::RawQueue& questions, queue::RawQueue&) { return bind_to_claim(questions, position); });
}

}  // namespace qm::exchange
