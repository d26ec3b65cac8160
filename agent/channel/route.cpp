/*
 * Decides, for a record sent to one of the channel's queues, whether it is refused and which
 * records go on which queues. `route_channel_record` picks the path by queue name: surfaces are
 * stamped, command envelopes are checked and kept whole, and replies go through
 * `check_reply_envelope`, which may split one envelope into a command record and a reply record.
 * Checks run before anything is returned for routing, so one bad command refuses its whole
 * envelope.
 */
#include "agent/channel/route.h"

#include <chrono>
#include <string>

#include <fmt/format.h>

#include "agent/channel/ops.h"
#include "agent/channel/records.h"
#include "agent/channel/reply_envelope.h"
#include "platform/record/error.h"

namespace qm::agent {
namespace {

// The name is built on first use and the same object is returned afterwards; the other two queue
// names work alike.
const transport::QueueName& surfaces_queue() {
  static const transport::QueueName name = transport::QueueName::literal("surfaces");
  return name;
}
const transport::QueueName& replies_queue() {
  static const transport::QueueName name = transport::QueueName::literal("replies");
  return name;
}
const transport::QueueName& commands_queue() {
  static const transport::QueueName name = transport::QueueName::literal("commands");
  return name;
}

std::vector<bus::Routed> one(const transport::QueueName& queue, json::Value record) {
  std::vector<bus::Routed> out;
  out.push_back(bus::Routed{queue, std::move(record)});
  return out;
}

// `about` becomes `workstream` unless one is there; `queued_at` is filled
// when missing. Everything else keeps its place and value.
json::Value stamp_surface(json::Value record, std::uint64_t now) {
  // A record that is no object has nowhere to put the stamps and passes through as it is.
  if (!record.is_object()) return record;
  json::Object stamped;
  // Room for the two keys that may be added, `workstream` and `queued_at`.
  stamped.reserve(record.as_object().size() + 2);
  std::optional<json::Value> about;
  for (json::Member& m : record.as_object()) {
    // `about` is held back until every member is seen, since a `workstream` may follow it. With
    // `now` 5, `{"about":"n1","kind":"k"}` becomes `{"kind":"k","workstream":"n1","queued_at":5}`;
    // with a `workstream` already there, `about` is dropped.
    if (m.key == "about") about = std::move(m.value);
    else stamped.push_back(std::move(m.key), std::move(m.value));
  }
  if (about && !stamped.contains("workstream")) stamped.push_back("workstream", std::move(*about));
  if (!stamped.contains("queued_at")) stamped.push_back("queued_at", static_cast<unsigned long long>(now));
  return json::Value(std::move(stamped));
}

// The two overloads let `check_commands` take both lists: raw JSON values from a command envelope
// and objects from a typed reply. Null here means the value is no object.
const json::Object* object_of(const json::Value& command) { return command.if_object(); }
const json::Object* object_of(const json::Object& command) { return &command; }

// The `op` of one command, or the refusal of a command that names none.
template <class Command>
std::expected<std::string_view, std::string> command_op(const Command& command) {
  const json::Object* object = object_of(command);
  const json::Value* op = object ? object->find("op") : nullptr;
  if (op == nullptr || !op->is_string()) return std::unexpected(std::string("a command names its `op`"));
  // The view points into the command, so it is valid only while the command lives.
  return std::string_view(op->as_string());
}

template <class Commands>
std::optional<std::string> check_commands(const bus::Grants& grants, std::string_view author, const Commands& list) {
  // Stops at the first command that fails and gives its refusal. An empty list passes.
  for (const auto& command : list) {
    auto op = command_op(command);
    if (!op) return std::move(op.error());
    if (auto refused = check_command_op(grants, author, *op)) return refused;
  }
  return std::nullopt;
}

bus::RouteResult route_reply(json::Value record, const bus::Grants& grants, std::uint64_t now) {
  if (const json::Object* object = record.if_object()) {
    if (const json::Value* reply = object->find("reply")) {
      // Already a queued reply: checked, then kept whole on `replies`.
      auto checked = check_reply_envelope(*reply, grants, now);
      // Only the verdict of the check is used. The records it would route are discarded, so
      // commands inside an already queued reply are not split off to `commands`.
      if (!checked) return std::unexpected(std::move(checked.error()));
      return one(replies_queue(), std::move(record));
    }
  }
  // Without a `reply` member the record itself is taken as the envelope, and a value that is no
  // object is refused there as malformed.
  return check_reply_envelope(record, grants, now);
}

bus::RouteResult route_commands(json::Value record, const bus::Grants& grants) {
  std::string author(kPlannerAuthor);
  const json::Object* object = record.if_object();
  if (object != nullptr) {
    if (const json::Value* named = object->find("author")) {
      // Only a missing author falls back to the planner; a null or a number is refused.
      if (!named->is_string())
        return std::unexpected(fmt::format("the envelope's author: {}",
                                           record::invalid_type_message(record::found_word(*named), "a string")));
      author = named->as_string();
    }
  }
  // The author is judged before `commands` is looked for, so an envelope with both faults reports
  // the author. An empty `commands` array is accepted.
  if (auto refused = check_envelope_author(grants, author)) return std::unexpected(std::move(*refused));
  const json::Value* commands = object ? object->find("commands") : nullptr;
  if (commands == nullptr || !commands->is_array())
    return std::unexpected(std::string("a command envelope carries `commands`"));
  if (auto refused = check_commands(grants, author, commands->as_array())) return std::unexpected(std::move(*refused));
  return one(commands_queue(), std::move(record));
}

}  // namespace

std::uint64_t epoch_millis(Env& env) {
  const auto since_epoch = env.now().time_since_epoch();
  // A clock before the epoch gives 0, since casting a negative count to unsigned would wrap to a
  // huge time.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

bus::RouteResult check_reply_envelope(const json::Value& value, const bus::Grants& grants, std::uint64_t at) {
  auto read = read_reply_envelope(value);
  if (!read) return std::unexpected(fmt::format("the reply is malformed: {}", read.error()));
  ReplyEnvelope& envelope = *read;

  if (auto refused = check_envelope_author(grants, envelope.author)) return std::unexpected(std::move(*refused));
  const std::string_view complete = op_word(Op::Complete);
  // Only a true `completion` needs the grant for "complete"; false or absent passes. Grants that
  // do not list "complete" as an op put no limit on the verdict.
  if (envelope.completion.value_or(false) && grants.is_op(complete)) {
    if (auto refused = check_grant(grants, envelope.author, complete))
      return std::unexpected(fmt::format(
          "declaring the run complete is not something the {} may do: {}. Surface it to the planner instead",
          refused->author, refused->reason));
  }
  const bool has_commands = !envelope.commands.items.empty();
  if (has_commands) {
    // An absent version compares unequal too, so commands need the version stated. An envelope
    // without commands may carry any version or none.
    if (envelope.version != REPLY_ENVELOPE_VERSION)
      return std::unexpected(fmt::format("an edit envelope requires version {}", REPLY_ENVELOPE_VERSION));
    if (auto refused = check_commands(grants, envelope.author, envelope.commands.items))
      return std::unexpected(std::move(*refused));
  }

  std::vector<bus::Routed> routed;
  if (has_commands) {
    json::Array commands;
    commands.reserve(envelope.commands.items.size());
    // Copied and not moved, because the envelope is written out again below when it also carries a
    // verdict.
    for (const json::Object& command : envelope.commands.items) commands.push_back(json::Value(command));
    routed.push_back(bus::Routed{commands_queue(), json::Object{{"id", 0},
                                                                {"author", envelope.author},
                                                                {"commands", std::move(commands)}}});
  }
  // Presence is what counts, so `completion` false is a verdict as well.
  const bool has_verdict = envelope.completion || envelope.message || envelope.reason;
  // Commands alone go only to `commands`, and commands with a message go to both queues,
  // `commands` first. An empty envelope still yields a reply record, so an accepted envelope
  // routes at least one record.
  if (!has_commands || has_verdict)
    routed.push_back(bus::Routed{replies_queue(), json::Object{{"id", 0},
                                                               {"reply", write_reply_envelope(envelope)},
                                                               {"at", static_cast<unsigned long long>(at)}}});
  return routed;
}

bus::RouteResult route_channel_record(Env& env, const transport::QueueName& queue, json::Value record,
                                      const bus::Grants& grants) {
  if (queue == replies_queue()) return route_reply(std::move(record), grants, epoch_millis(env));
  if (queue == surfaces_queue()) return one(surfaces_queue(), stamp_surface(std::move(record), epoch_millis(env)));
  if (queue == commands_queue()) return route_commands(std::move(record), grants);
  // Any other queue's record is passed on unchanged, with no check against the grants.
  return one(queue, std::move(record));
}

}  // namespace qm::agent
