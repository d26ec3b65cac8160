/*
 * Reads JSON into a `ReplyEnvelope` through the record reader and writes it back by hand, leaving
 * out whatever a later read would fill in again.
 */
#include "agent/channel/reply_envelope.h"

#include "platform/record/record.h"

namespace qm::agent {

std::expected<ReplyEnvelope, std::string> read_reply_envelope(const json::Value& value) {
  // Tested before the record reader runs, so an array or null gets this plain text.
  if (!value.is_object()) return std::unexpected(std::string("a reply envelope is a JSON object"));
  auto envelope = record::read_record<ReplyEnvelope>(value);
  if (!envelope) return std::unexpected(std::move(envelope.error().display));
  return std::move(*envelope);
}

json::Value write_reply_envelope(const ReplyEnvelope& envelope) {
  json::Object out;
  // The order of these pushes is the key order of the output.
  if (envelope.version) out.push_back("version", *envelope.version);
  if (envelope.author != "planner") out.push_back("author", envelope.author);
  if (envelope.completion) out.push_back("completion", *envelope.completion);
  if (envelope.message) out.push_back("message", *envelope.message);
  if (envelope.reason) out.push_back("reason", *envelope.reason);
  if (!envelope.commands.items.empty())
    out.push_back("commands", record::Traits<CommandObjects>::write(envelope.commands));
  return json::Value(std::move(out));
}

}  // namespace qm::agent
