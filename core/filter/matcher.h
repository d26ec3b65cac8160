// One matcher of an events filter: a conjunction of the fields it names
// (`source`, a `kind` glob, and the vocabulary's match fields); a field it
// does not name is not consulted.
//
// A vocabulary `V` (see envelope.h) is used by a filter through its
// specialisation of `MatchVocabulary<V>`, which provides:
//   MatchFields                 what a matcher may name beside source and kind
//   named_values(fields)        -> json::Object, the named match fields in order
//   fill_view(view, dimensions, labels)   the envelope view (envelope_view.h)
//   read_matcher_source(const json::Value&), read_match_fields(json::Object&&)
//                               -> std::expected<T, std::string>
//   kMatchableKeys              the keys a matcher may name, source and kind first
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/filter/envelope_view.h"
#include "core/filter/glob.h"
#include "platform/json/value.h"

namespace qm::filter {

template <class V>
struct MatchVocabulary;

template <class V>
class Matcher {
  using Fields = typename MatchVocabulary<V>::MatchFields;

 public:
  Matcher() = default;
  Matcher(std::optional<typename V::Source> source, std::optional<std::string> kind, Fields fields)
      : source_(std::move(source)), kind_(std::move(kind)), fields_(std::move(fields)),
        named_(MatchVocabulary<V>::named_values(fields_)) {}

  const std::optional<typename V::Source>& source() const { return source_; }
  const std::optional<std::string>& kind() const { return kind_; }
  const Fields& fields() const { return fields_; }
  // The named match fields (not `kind`) as JSON, in the vocabulary's order.
  const json::Object& named() const { return named_; }

  bool matches(const typename V::Source& source, std::string_view kind, const EnvelopeView& view) const {
    if (source_ && !(*source_ == source)) return false;
    if (kind_ && !glob_matches(*kind_, kind)) return false;
    for (const json::Member& m : named_) {
      const ViewValue* value = view.find(m.key);
      if (!value || !value->equals(m.value)) return false;
    }
    return true;
  }

 private:
  std::optional<typename V::Source> source_;
  std::optional<std::string> kind_;
  Fields fields_{};
  json::Object named_;
};

}  // namespace qm::filter
