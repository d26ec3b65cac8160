// The events filter: `include` and `exclude` lists of matchers. An envelope
// passes when no exclude matcher matches it and, if `include` names any,
// one include matcher does.
#pragma once

#include <string_view>
#include <vector>

#include "core/filter/envelope_view.h"
#include "core/filter/matcher.h"

namespace qm::filter {

template <class V>
struct Filter {
  std::vector<Matcher<V>> include;
  std::vector<Matcher<V>> exclude;
};

// Whether the envelope with these fields passes. An empty filter admits
// without looking; otherwise the view is built once and the scans stop at
// the first match.
template <class V>
bool filter_admits(const Filter<V>& filter, const typename V::Source& source, std::string_view kind,
                   const typename V::Dimensions& dimensions, const typename V::Labels& labels) {
  if (filter.include.empty() && filter.exclude.empty()) return true;
  EnvelopeView view;
  MatchVocabulary<V>::fill_view(view, dimensions, labels);
  for (const Matcher<V>& m : filter.exclude)
    if (m.matches(source, kind, view)) return false;
  if (filter.include.empty()) return true;
  for (const Matcher<V>& m : filter.include)
    if (m.matches(source, kind, view)) return true;
  return false;
}

}  // namespace qm::filter
