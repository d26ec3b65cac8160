// Reading a reply envelope strictly into its typed form, and writing it back
// out in the form a queued reply carries.
#pragma once

#include <expected>
#include <string>

#include "agent/channel/records.h"
#include "platform/json/value.h"

namespace qm::agent {

// Reads `value` as a reply envelope: members in their order, the first that
// fails refusing it with the reader's text ("unknown field `{}`, expected
// {}", "invalid type: {}, expected {}", "invalid value: {}, expected u32"),
// or "a reply envelope is a JSON object" for a value that is not an object.
std::expected<ReplyEnvelope, std::string> read_reply_envelope(const json::Value& value);

// The envelope as a queued reply carries it: `version`, `author`,
// `completion`, `message`, `reason`, `commands`, each left out when absent,
// `author` when it is "planner" and `commands` when empty.
json::Value write_reply_envelope(const ReplyEnvelope& envelope);

}  // namespace qm::agent
