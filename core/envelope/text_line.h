// The text line of an envelope, for a person to read: time, source, kind,
// stream, seq and v, then every dimension and label as key=value, then the
// payload and the artifacts in compact JSON when they hold anything.
#pragma once

#include <string>
#include <string_view>

#include "core/envelope/envelope.h"
#include "platform/json/value.h"

namespace qm::envelope {

// A string's own text, unquoted; any other value in compact JSON.
void append_label_value_text(std::string& out, const json::Value& value);
std::string label_value_text(const json::Value& value);

namespace detail {
void append_text_head(std::string& out, std::string_view ts, std::string_view source, std::string_view kind,
                      std::string_view stream, std::uint64_t seq, std::uint32_t v);
void append_text_pairs(std::string& out, const json::Object& view);
void append_text_tail(std::string& out, const json::Object& payload, const std::vector<ArtifactRef>& artifacts);
}  // namespace detail

// Appends the line, without a line end.
template <class V>
void render_envelope_text(std::string& out, const Envelope<V>& e) {
  detail::append_text_head(out, e.ts, V::source_text(e.source), e.kind, e.stream, e.seq, e.v);
  detail::append_text_pairs(out, dimension_view(e));
  detail::append_text_pairs(out, label_view(e));
  detail::append_text_tail(out, e.payload, e.artifacts);
}

template <class V>
std::string render_envelope_text(const Envelope<V>& e) {
  std::string out;
  render_envelope_text(out, e);
  return out;
}

}  // namespace qm::envelope
