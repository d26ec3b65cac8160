// The open vocabulary: any source text, no dimensions, free labels of any
// JSON value. The `open` profile of the events verbs.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::envelope {

// The open vocabulary's dimensions: a record without fields.
struct NoDimensions {
  friend bool operator==(const NoDimensions&, const NoDimensions&) = default;
};

struct OpenVocabulary {
  using Source = std::string;
  using Dimensions = NoDimensions;
  using Labels = json::Object;

  static constexpr std::string_view kName = "open";

  static std::expected<Source, std::string> read_source(const json::Value& value);
  static std::expected<Labels, std::string> read_labels(json::Value&& value);
  // Any key left over is refused: the open vocabulary has no dimensions.
  static std::expected<Dimensions, std::string> read_dimensions(std::span<json::Member* const> rest);

  static void write_source(std::string& out, const Source& source);
  static void write_dimensions(std::string&, const Dimensions&) {}
  static void write_labels(std::string& out, const Labels& labels);

  static std::string_view source_text(const Source& source) { return source; }
  static std::uint32_t envelope_version(const Source&) { return 1; }
  static json::Object dimension_view(const Dimensions&) { return {}; }
  static json::Object label_view(const Labels& labels) { return labels; }
};

}  // namespace qm::envelope
