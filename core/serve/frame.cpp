/*
 * Turns one line of input into an answer value or a refusal. The checks run from the outside in,
 * JSON, object, entry, schema, and each relies on the one before it; only then is an action
 * chosen, so a frame that fails a check has no effect on the queue. Templates are filled from the
 * parsed frame, which stays unchanged throughout. The state that outlives a frame is the session's
 * list of raised questions, which grows when an ask action succeeds in raising one.
 */
#include "core/serve/frame.h"

#include <fmt/format.h>

#include <type_traits>
#include <utility>

#include "core/codec/template.h"
#include "platform/json/reader.h"
#include "platform/clock/clock.h"

namespace qm::serve {
namespace {

// The split decides the exit status: `refused` is for a frame or rendering that does not fit,
// `failed` for a queue or reply that went wrong and for a raise that ends in `fail`.
FrameRefusal refused(std::string message) { return {FrameRefusal::Kind::Refused, std::move(message)}; }
FrameRefusal failed(std::string message) { return {FrameRefusal::Kind::Failed, std::move(message)}; }

// Gives "ask, note" for the entries `ask` and `note`, and an empty string when there are none.
std::string entry_list(const codec::CodecConfig& config) {
  std::string out;
  for (const auto& [name, frame] : config.frames) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// A rendered text template's message: empty when the rendering is not a string.
std::string rendered_text(const json::Value& value) { return value.is_string() ? value.as_string().str() : std::string(); }

// A binding without a condition holds for any frame, so those declared after it are not reached.
// An absent field does not hold, even against a condition that equals JSON null.
bool holds(const codec::Binding& binding, const json::Value& frame) {
  if (!binding.when) return true;
  const json::Value* found = codec::frame_path_lookup(frame, binding.when->field);
  // Value equality keeps number forms apart: 1 is not 1.0.
  return found != nullptr && *found == binding.when->equals;
}

// A template that cannot be filled counts as Refused, not Failed.
FrameResult render(const json::Value& tmpl, const json::Value& frame, const json::Value* reply = nullptr) {
  auto rendered = codec::render_template(tmpl, frame, reply);
  if (!rendered) return std::unexpected(refused(std::move(rendered.error())));
  return std::move(*rendered);
}

FrameResult render_text(const codec::TextTemplate& tmpl, const json::Value& frame) {
  return render(json::Value(tmpl.text), frame);
}

FrameResult run_ask_action(const codec::AskAction& action, const json::Value& frame, ServeSession& session) {
  // Rendered before anything is sent, so a record that cannot be rendered raises no question.
  FrameResult record = render(action.record, frame);
  if (!record) return record;
  auto asked = ask_for_frame(session, std::move(*record), action.blocking);
  if (!asked) return std::unexpected(refused_question_error(asked.error()));
  using Kind = exchange::AwaitOutcome::Kind;
  switch (asked->outcome.kind) {
    // No reply in time and an abandoned question are normal ends, answered from the codec's own
    // `unanswered` template.
    case Kind::TimedOut:
    case Kind::Abandoned:
      return render(action.unanswered, frame);
    case Kind::Failed:
      return std::unexpected(failed("the answer was refused: " + asked->outcome.message));
    case Kind::Answer:
      break;
  }
  // `root` may refer into `asked`, so `asked` has to stay in place until the mapping is done.
  const json::Value& root = codec::reply_root(asked->outcome.answer);
  // There are three results: an error is a refusal, success without a value falls back to
  // `unanswered`, and success with a value is the answer. Hence the two tests and the double
  // dereference.
  auto mapped = codec::apply_mapping(action.response, frame, root);
  if (!mapped) return std::unexpected(refused(std::move(mapped.error())));
  if (!*mapped) return render(action.unanswered, frame);
  return std::move(**mapped);
}

// The last branch takes whatever is not one of the three named actions, so a new kind of action
// needs its own branch before it.
FrameResult run_action(const codec::BindingAction& action, const json::Value& frame, ServeSession& session) {
  return std::visit(
      [&](const auto& a) -> FrameResult {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, codec::AnswerAction>) {
          return render(a.response, frame);
        } else if constexpr (std::is_same_v<A, codec::RefuseAction>) {
          FrameResult message = render_text(a.message, frame);
          // If the message itself cannot be rendered, that error is returned in its place.
          if (!message) return message;
          return std::unexpected(refused(rendered_text(*message)));
        } else if constexpr (std::is_same_v<A, codec::RaiseAction>) {
          FrameResult record = render(a.record, frame);
          if (!record) return record;
          // From here the record is on the queue. An error in rendering `fail` or `response` below
          // does not take it back.
          if (auto raised = raise_for_frame(session, std::move(*record)); !raised) {
            return std::unexpected(refused_raise_error(raised.error()));
          }
          // `fail` is looked at first, so it wins if both are set.
          if (a.fail) {
            FrameResult message = render_text(*a.fail, frame);
            if (!message) return message;
            return std::unexpected(failed(rendered_text(*message)));
          }
          // The configuration's check guarantees one of `response` and `fail`.
          return a.response ? render(*a.response, frame) : FrameResult(json::Value());
        } else {
          return run_ask_action(a, frame, session);
        }
      },
      action);
}

}  // namespace

FrameResult handle_frame(const codec::Codec& codec, std::string_view line, ServeSession& session) {
  const codec::CodecConfig& config = codec.config();
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(refused(fmt::format("the frame is not JSON: {}", parsed.error().message())));
  const json::Value& frame = *parsed;
  if (!frame.is_object()) return std::unexpected(refused("the frame is not a JSON object"));

  const json::Value* selected = codec::frame_path_lookup(frame, config.select);
  // The selector is not converted: a frame with 1 where the name "1" is declared is refused here.
  if (selected == nullptr || !selected->is_string()) {
    return std::unexpected(refused(fmt::format("the frame's `{}` is absent or not a string; declared entries: {}",
                                               config.select, entry_list(config))));
  }
  auto entry = config.frames.find(selected->as_string());
  if (entry == config.frames.end()) {
    return std::unexpected(refused(fmt::format("the frame's `{}` is `{}`, not one of the declared entries: {}",
                                               config.select, selected->as_string(), entry_list(config))));
  }
  const codec::FrameConfig& declared = entry->second;
  auto verdict = session.bus.registry->validate(declared.schema, frame);
  // Two layers again: the outer error means that validation itself could not be carried out, while
  // a value inside a successful result is the violation found. An empty inner value is the good
  // case.
  if (!verdict) {
    return std::unexpected(refused(fmt::format("the frame does not validate against {}: {}",
                                               declared.schema.to_string(), verdict.error().message())));
  }
  if (*verdict) {
    return std::unexpected(refused(fmt::format("the frame does not validate against {}: {}",
                                               declared.schema.to_string(), (*verdict)->message())));
  }
  // Declaration order decides and one action at most is run, so a binding with a narrow condition
  // has to stand before a general one.
  for (const codec::Binding& binding : declared.bindings) {
    if (holds(binding, frame)) return run_action(binding.action, frame, session);
  }
  return std::unexpected(refused(fmt::format("no binding holds for entry `{}`", entry->first)));
}

bus::BusResult<std::vector<exchange::Sent>> raise_for_frame(ServeSession& session, json::Value record) {
  // A record that is not an object is sent unchanged. A key the record already has is kept,
  // whatever its value, so a template can name another asker than the session's.
  if (json::Object* object = record.if_object()) {
    const ServeSettings& settings = session.settings;
    if (settings.asker && !object->contains("asker")) object->push_back("asker", json::Value(settings.asker->text()));
    if (settings.about && !object->contains("about")) object->push_back("about", json::Value(settings.about->text()));
  }
  return exchange::send_record(session.bus, session.env, session.queue, std::move(record));
}

bus::BusResult<FrameAsked> ask_for_frame(ServeSession& session, json::Value record, bool blocking) {
  const ServeSettings& settings = session.settings;
  auto raised = exchange::run_ask(session.bus, session.env, session.queue, std::move(record), settings.asker,
                                  settings.about, blocking);
  // Nothing is added to `session.asked` when the question was not raised.
  if (!raised) return std::unexpected(std::move(raised.error()));
  // The window starts once the question is raised, so the time spent raising it does not count. A
  // window of 30 begun at second 100 ends at 130, on a clock that does not jump with the time of
  // day.
  auto deadline = clock::deadline_after_seconds(session.env.monotonic_now(), settings.reply_window_seconds);
  exchange::AwaitOutcome outcome = exchange::await_reply(session.bus, session.env, *raised, deadline);
  // Copied before the next line moves `raised` into the list.
  ask::Correlation correlation = raised->correlation;
  session.asked.push_back(std::move(*raised));
  return FrameAsked{std::move(correlation), std::move(outcome)};
}

// Failed rather than Refused, as for a refused question below: the frame had passed its checks,
// and it was the queue that said no.
FrameRefusal refused_raise_error(const bus::BusError& error) {
  return failed(fmt::format("the queue refused the raised record: {}", error.message()));
}

FrameRefusal refused_question_error(const bus::BusError& error) {
  return failed(fmt::format("the queue refused the question: {}", error.message()));
}

}  // namespace qm::serve
