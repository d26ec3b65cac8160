// How a filter matches envelopes of the open vocabulary: `source` is any
// text, and every other key of a matcher tests the label of that name with
// a value of any JSON type.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "core/envelope/open_vocabulary.h"
#include "core/filter/envelope_view.h"
#include "core/filter/matcher.h"
#include "platform/json/value.h"

namespace qm::filter {

template <>
struct MatchVocabulary<envelope::OpenVocabulary> {
  using MatchFields = json::Object;  // label tests, in written order

  static constexpr std::array<std::string_view, 2> kMatchableKeys = {"source", "kind"};

  static json::Object named_values(const MatchFields& labels) { return labels; }
  static void fill_view(EnvelopeView& view, const envelope::NoDimensions&, const json::Object& labels) {
    for (const json::Member& m : labels) view.put(m.key, ViewValue::json(m.value));
  }
  static std::expected<std::string, std::string> read_matcher_source(const json::Value& value) {
    return envelope::OpenVocabulary::read_source(value);
  }
  static std::expected<MatchFields, std::string> read_match_fields(json::Object&& rest) { return std::move(rest); }
};

}  // namespace qm::filter
