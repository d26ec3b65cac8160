// The `--label key=value` texts of `events emit`, collected into an ordered
// map of labels before the vocabulary reads them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace qm::events {

// Splits each text at its first `=`; neither side is trimmed. A key the
// vocabulary holds as an integer must be an unsigned 64-bit decimal (an
// optional leading `+`, digits only); every other value stays text. A repeated
// key takes the last value at its first place. The refusal is the message of
// the first bad text.
std::expected<json::Object, std::string> collect_labels(const std::vector<std::string>& texts,
                                                         std::string_view vocabulary_name,
                                                         bool (*integer_label)(std::string_view key));

}  // namespace qm::events
