// Recognising a stream line that is already, byte for byte, what the
// envelope writer makes of the envelope the line holds, without building the
// envelope: the members in the writer's order and no others, no white space,
// strings escaped exactly as the writer escapes them, numbers as the writer
// prints them, no repeated key in any object, and nesting well inside the
// reader's limit. Such a line reads as an envelope and writes back as itself,
// so `events merge` may keep the line as its own rendering and take its key
// from it. A line this refuses is not thereby bad: it is merely left to the
// envelope reader and writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "agent/event/agent.h"
#include "core/envelope/open_vocabulary.h"

namespace qm::events {

// The merge key of a line, as views into it. Only lines whose `ts` and
// `stream` hold no escape are recognised, so the views are their text.
struct LineKey {
  std::string_view ts;
  std::string_view stream;
  std::uint64_t seq = 0;
};

// The key of `line` (without its line feed) when the line is exactly the
// writer's rendering of an envelope of vocabulary V; nothing otherwise.
template <class V>
std::optional<LineKey> canonical_line_key(std::string_view line);

template <>
std::optional<LineKey> canonical_line_key<agent::Agent>(std::string_view line);
template <>
std::optional<LineKey> canonical_line_key<envelope::OpenVocabulary>(std::string_view line);

}  // namespace qm::events
