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

#include "core/envelope/open_vocabulary.h"
#include "platform/json/exact_form.h"

namespace qm::events {

// The merge key of a line, as views into it. Only lines whose `ts` and
// `stream` hold no escape are recognised, so the views are their text.
struct LineKey {
  std::string_view ts;
  std::string_view stream;
  std::uint64_t seq = 0;
};

// The parts of an envelope line that vocabulary V writes, recognised as it
// writes them: each vocabulary specialises this (the open one below, the
// agent one in agent/event) with
//   static bool source(json::ExactCompactScanner& in);      // write_source's value
//   static bool dimensions(json::ExactCompactScanner& in);  // write_dimensions' members
//   static bool labels(json::ExactCompactScanner& in);      // write_labels' value
// each taking exactly what the writer writes there and nothing else.
template <class V>
struct CanonicalLineVocabulary;

namespace detail {

// `{"v":…,"ts":…,"stream":…,"seq":…,"source":`, the key's parts taken.
bool canonical_head(json::ExactCompactScanner& in, LineKey& key);
// `,"payload":…,"artifacts":[…]}` and the end of the line.
bool canonical_tail(json::ExactCompactScanner& in);

}  // namespace detail

// The key of `line` (without its line feed) when the line is exactly the
// writer's rendering of an envelope of vocabulary V; nothing otherwise.
template <class V>
std::optional<LineKey> canonical_line_key(std::string_view line) {
  using Parts = CanonicalLineVocabulary<V>;
  json::ExactCompactScanner in(line);
  LineKey key;
  if (!detail::canonical_head(in, key) || !Parts::source(in) || !in.take(",\"kind\":") || !in.string() ||
      !Parts::dimensions(in) || !in.take(",\"labels\":") || !Parts::labels(in) || !detail::canonical_tail(in)) {
    return std::nullopt;
  }
  return key;
}

// The open vocabulary: any source text, no dimensions, labels any object.
template <>
struct CanonicalLineVocabulary<envelope::OpenVocabulary> {
  static bool source(json::ExactCompactScanner& in) { return in.string(); }
  static bool dimensions(json::ExactCompactScanner&) { return true; }
  static bool labels(json::ExactCompactScanner& in) { return in.object(2); }
};

}  // namespace qm::events
