// Reading an events filter: from the text of `--filter` (inline when it
// starts with `{` after white space, else a file), through the YAML reader
// (which also reads JSON), onto include and exclude lists of matchers, then
// checked.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/filter/filter.h"
#include "core/filter/filter_check.h"
#include "platform/json/located.h"
#include "platform/json/value.h"
#include "platform/record/node.h"
#include "platform/record/traits.h"

namespace qm::filter {

namespace detail {

// A matcher as written, its keys in order (a key given twice keeps its first
// place and its last value), with `source` and then `kind` taken out. Taking
// an entry out moves the last entry into its place.
struct RawMatcher {
  std::optional<json::Value> source;
  std::optional<json::Value> kind;
  json::Object rest;
};

// Reads the matcher at `node`; an item left empty has no keys.
record::Result<RawMatcher> raw_matcher(const record::Node& node);

// Reads the document's `include` and `exclude` lists, handing each matcher
// node to `read` with 0 for include and 1 for exclude. A text with no content
// has both lists empty. The error is the reader's located message.
using MatcherRead = std::function<std::expected<void, record::RecordError>(int list, const record::Node& node)>;
std::expected<void, std::string> read_filter_lists(std::string_view text, const MatcherRead& read);

// "{key}: {message}", located at the matcher.
record::RecordError matcher_error(const record::Node& node, std::string_view key, std::string_view message);

}  // namespace detail

// Reads and checks a filter document.
template <class V>
std::expected<Filter<V>, std::string> parse_event_filter(std::string_view text) {
  using MV = MatchVocabulary<V>;
  Filter<V> filter;
  auto read = detail::read_filter_lists(text, [&](int list, const record::Node& node)
                                                  -> std::expected<void, record::RecordError> {
    auto raw = detail::raw_matcher(node);
    if (!raw) return std::unexpected(std::move(raw.error()));
    std::optional<typename V::Source> source;
    if (raw->source && !raw->source->is_null()) {
      auto read_source = MV::read_matcher_source(*raw->source);
      if (!read_source) return std::unexpected(detail::matcher_error(node, "source", read_source.error()));
      source = std::move(*read_source);
    }
    std::optional<std::string> kind;
    if (raw->kind && !raw->kind->is_null()) {
      if (!raw->kind->is_string())
        return std::unexpected(
            detail::matcher_error(node, "kind", record::Node::root(*raw->kind).invalid_type("a string").reason));
      kind = std::move(raw->kind->as_string());
    }
    auto fields = MV::read_match_fields(std::move(raw->rest));
    if (!fields) return std::unexpected(node.error_here(std::move(fields.error())));
    (list == 0 ? filter.include : filter.exclude).emplace_back(std::move(source), std::move(kind), std::move(*fields));
    return {};
  });
  if (!read) return std::unexpected("the event filter is unusable: " + read.error());
  if (auto refusal = check_filter(filter)) return std::unexpected(std::move(*refusal));
  return filter;
}

// The document of a filter argument: the argument itself when inline, else the
// content of the file it names.
std::expected<std::string, std::string> read_event_filter_document(std::string_view argument);

template <class V>
std::expected<Filter<V>, std::string> read_event_filter(std::string_view argument) {
  auto text = read_event_filter_document(argument);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_event_filter<V>(*text);
}

}  // namespace qm::filter
