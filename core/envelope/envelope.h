// The event envelope: one event on a stream file, written over a vocabulary
// that decides its source words, its dimensions and its labels. Holds the
// envelope type, its compact JSON writer, its strict line reader and the two
// field views that the filter and the text line see an envelope through.
//
// A vocabulary `V` provides:
//   types    Source, Dimensions, Labels
//   reading  read_source(const Value&), read_labels(Value&&),
//            read_dimensions(std::span<json::Member* const> rest)
//            -> std::expected<T, std::string> (refusals without the key)
//   writing  write_source(out, source), write_dimensions(out, dimensions)
//            (each member with its leading comma), write_labels(out, labels)
//   views    dimension_view(dimensions), label_view(labels) -> json::Object
//            source_text(source) -> std::string_view
//   version  envelope_version(source) -> the `v` a producer stamps
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/envelope/artifact_ref.h"
#include "core/envelope/kind.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace qm::envelope {

template <class V>
struct Envelope {
  std::uint32_t v = 0;
  std::string ts;
  std::string stream;
  std::uint64_t seq = 0;
  typename V::Source source{};
  Kind kind;
  typename V::Dimensions dimensions{};
  typename V::Labels labels{};
  json::Object payload;
  std::vector<ArtifactRef> artifacts;

  friend bool operator==(const Envelope&, const Envelope&) = default;
};

namespace detail {

enum Field : std::uint8_t { kV, kTs, kStream, kSeq, kSource, kKind, kLabels, kPayload, kArtifacts, kFieldCount };

// One line parsed into a JSON object, its members sorted into the envelope's
// fields; reading takes values out of it by moving.
class EnvelopeLine {
 public:
  // Parses the line; refuses what is not JSON or not an object, with the JSON
  // reader's message and position.
  static std::expected<EnvelopeLine, std::string> parse(std::string_view line);

  // The value of a field, or nullptr when the line lacks it.
  json::Value* field(Field f);
  // The members that are none of the envelope's fields, in line order.
  const std::vector<json::Member*>& rest();

  // `v`, `ts`, `stream`, `seq` in this order.
  std::expected<void, std::string> read_head(std::uint32_t& v, std::string& ts, std::string& stream,
                                             std::uint64_t& seq);
  std::expected<void, std::string> read_kind(Kind& kind);
  // `payload` and `artifacts`, each defaulting to empty.
  std::expected<void, std::string> read_tail(json::Object& payload, std::vector<ArtifactRef>& artifacts);
  // The trailing-characters refusal, when anything but white space follows.
  std::optional<std::string> check_end() const;

 private:
  std::string_view line_;
  std::size_t end_ = 0;
  json::Object object_;
  std::int32_t fields_[kFieldCount];
  std::vector<json::Member*> rest_;
};

// "missing field `{}`" and "{key}: {message}" for a field of the envelope.
std::string missing(Field f);
std::string keyed(Field f, std::string_view message);

void write_head(std::string& out, std::uint32_t v, std::string_view ts, std::string_view stream, std::uint64_t seq);
void write_members(std::string& out, const json::Object& object);
void write_tail(std::string& out, const json::Object& payload, const std::vector<ArtifactRef>& artifacts);

}  // namespace detail

// Appends the envelope as one compact JSON object, no line end. Keys in the
// order v, ts, stream, seq, source, kind, the dimensions, labels, payload,
// artifacts; labels, payload and artifacts are always written.
template <class V>
void write_envelope_json(std::string& out, const Envelope<V>& e) {
  detail::write_head(out, e.v, e.ts, e.stream, e.seq);
  out.append(",\"source\":");
  V::write_source(out, e.source);
  out.append(",\"kind\":");
  json::write_string(out, e.kind);
  V::write_dimensions(out, e.dimensions);
  out.append(",\"labels\":");
  V::write_labels(out, e.labels);
  detail::write_tail(out, e.payload, e.artifacts);
}

template <class V>
std::string write_envelope_json(const Envelope<V>& e) {
  std::string out;
  write_envelope_json(out, e);
  return out;
}

// Reads one line strictly; the refusal is the first failure in reading order:
// the line's JSON, then v, ts, stream, seq, source, kind, labels, payload,
// artifacts, then the dimensions, then trailing characters.
template <class V>
std::expected<Envelope<V>, std::string> read_envelope(std::string_view line) {
  auto parsed = detail::EnvelopeLine::parse(line);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  detail::EnvelopeLine& in = *parsed;
  Envelope<V> e;
  if (auto r = in.read_head(e.v, e.ts, e.stream, e.seq); !r) return std::unexpected(std::move(r.error()));
  const json::Value* source = in.field(detail::kSource);
  if (!source) return std::unexpected(detail::missing(detail::kSource));
  auto read_source = V::read_source(*source);
  if (!read_source) return std::unexpected(detail::keyed(detail::kSource, read_source.error()));
  e.source = std::move(*read_source);
  if (auto r = in.read_kind(e.kind); !r) return std::unexpected(std::move(r.error()));
  if (json::Value* labels = in.field(detail::kLabels)) {
    auto read_labels = V::read_labels(std::move(*labels));
    if (!read_labels) return std::unexpected(detail::keyed(detail::kLabels, read_labels.error()));
    e.labels = std::move(*read_labels);
  }
  if (auto r = in.read_tail(e.payload, e.artifacts); !r) return std::unexpected(std::move(r.error()));
  auto dimensions = V::read_dimensions(in.rest());
  if (!dimensions) return std::unexpected(std::move(dimensions.error()));
  e.dimensions = std::move(*dimensions);
  if (auto trailing = in.check_end()) return std::unexpected(std::move(*trailing));
  return e;
}

// The dimensions as a JSON object (agent: `phase` when stamped).
template <class V>
json::Object dimension_view(const Envelope<V>& e) {
  return V::dimension_view(e.dimensions);
}

// The labels as a JSON object, reserved labels first in their order.
template <class V>
json::Object label_view(const Envelope<V>& e) {
  return V::label_view(e.labels);
}

}  // namespace qm::envelope
