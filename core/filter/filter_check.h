// The checks a filter passes before it is used: no matcher asks for an empty
// value, and every matcher names at least one field.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/filter/filter.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"

namespace qm::filter {

namespace detail {

// The reason a matcher is refused, or nothing: `kind` and then the named
// values are tested for emptiness in order, then whether it names anything.
std::optional<std::string> matcher_refusal(const std::optional<std::string>& kind, const json::Object& named,
                                           bool names_source, std::span<const std::string_view> matchable_keys);

// "{list}[{index}] {matcher}: {reason}"
std::string refused_matcher(std::string_view list, std::size_t index, std::string_view matcher_json,
                            std::string_view reason);

// Appends `kind` and the named values to `out`, an object opened with `{`
// and holding at most the source so far.
void append_named_json(std::string& out, const std::optional<std::string>& kind, const json::Object& named);

}  // namespace detail

// The matcher as compact JSON: its named fields only, `source` and `kind`
// first, the source as its word.
template <class V>
std::string matcher_json(const Matcher<V>& m) {
  std::string out = "{";
  if (m.source()) {
    out += "\"source\":";
    V::write_source(out, *m.source());
  }
  detail::append_named_json(out, m.kind(), m.named());
  out += "}";
  return out;
}

// The first refusal over `include` then `exclude`, each in order.
template <class V>
std::optional<std::string> check_filter(const Filter<V>& filter) {
  const std::pair<std::string_view, const std::vector<Matcher<V>>*> lists[] = {{"include", &filter.include},
                                                                               {"exclude", &filter.exclude}};
  for (const auto& [name, matchers] : lists) {
    for (std::size_t i = 0; i < matchers->size(); ++i) {
      const Matcher<V>& m = (*matchers)[i];
      auto reason = detail::matcher_refusal(m.kind(), m.named(), m.source().has_value(),
                                            MatchVocabulary<V>::kMatchableKeys);
      if (reason) return detail::refused_matcher(name, i, matcher_json(m), *reason);
    }
  }
  return std::nullopt;
}

}  // namespace qm::filter
