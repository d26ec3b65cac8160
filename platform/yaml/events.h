// The events of a YAML text's first document as the parser gives them, with
// byte spans, scalar texts and tags kept in one buffer, and each alias tied to
// the node it names. Internal to the YAML reader.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qm::yaml::detail {

enum class EventType : std::uint8_t { Scalar, SequenceStart, SequenceEnd, MappingStart, MappingEnd, Alias };

// What an alias names.
enum class AliasTarget : std::uint8_t {
  Found,      // `target` is the first event of the anchored node
  Unknown,    // no anchor of that name comes before it
  Enclosing,  // the anchored node holds the alias itself
};

struct Event {
  EventType type = EventType::Scalar;
  bool plain = false;  // a scalar written plain (neither quoted nor a block scalar)
  AliasTarget alias = AliasTarget::Found;
  std::uint32_t begin = 0;  // byte offsets of the node in the text
  std::uint32_t end = 0;
  std::uint32_t target = 0;  // an alias's anchored node, as an event index
  // Into the document's buffer: a scalar's text or an alias's anchor name,
  // and the node's tag (empty when it has none).
  std::size_t text_at = 0, text_size = 0;
  std::size_t tag_at = 0, tag_size = 0;
};

struct EventDocument {
  std::vector<Event> events;  // the node events of the first document
  std::string buffer;         // texts and tags the events point into
  std::size_t documents = 0;  // how many documents the text holds

  std::string_view text(const Event& e) const { return {buffer.data() + e.text_at, e.text_size}; }
  std::string_view tag(const Event& e) const { return {buffer.data() + e.tag_at, e.tag_size}; }
};

// Reads every event of `text` (valid UTF-8), keeping those of the first
// document. Fails with the parser's worded syntax error, or with "recursion
// limit exceeded" (located) when the first document nests mappings and
// sequences deeper than `max_depth`.
std::expected<EventDocument, std::string> read_events(std::string_view text, int max_depth);

}  // namespace qm::yaml::detail
