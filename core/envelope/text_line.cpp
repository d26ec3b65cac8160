/*
 * Builds the readable text form of an envelope by appending head, key=value pairs and tail in
 * turn. Each optional part brings its own leading space, so an empty one leaves no gap.
 */
#include "core/envelope/text_line.h"

#include <fmt/format.h>

#include "platform/json/writer.h"

namespace qm::envelope {

void append_label_value_text(std::string& out, const json::Value& value) {
  // String text goes in unescaped, so spaces and newlines in a label pass straight through.
  if (const json::String* s = value.if_string()) out.append(*s);
  else json::write_compact(out, value);
}

std::string label_value_text(const json::Value& value) {
  std::string out;
  append_label_value_text(out, value);
  return out;
}

namespace detail {

void append_text_head(std::string& out, std::string_view ts, std::string_view source, std::string_view kind,
                      std::string_view stream, std::uint64_t seq, std::uint32_t v) {
  fmt::format_to(std::back_inserter(out), "{} {} {} stream={} seq={} v={}", ts, source, kind, stream, seq, v);
}

void append_text_pairs(std::string& out, const json::Object& view) {
  for (const json::Member& m : view) {
    out.push_back(' ');
    out.append(m.key);
    out.push_back('=');
    append_label_value_text(out, m.value);
  }
}

void append_text_tail(std::string& out, const json::Object& payload, const std::vector<ArtifactRef>& artifacts) {
  // Tested here because the writers would otherwise print `{}` and `[]`.
  if (!payload.empty()) {
    out.append(" payload=");
    write_members(out, payload);
  }
  if (!artifacts.empty()) {
    out.append(" artifacts=");
    write_artifact_refs(out, artifacts);
  }
}

}  // namespace detail

}  // namespace qm::envelope
