/*
 * Turns filter text into matcher parts for the typed code in the header. read_filter_lists parses
 * the document, checks its top-level keys and hands each list item to the callback, which calls
 * raw_matcher to split off source and kind. The first failure ends the read and its located text
 * is returned.
 */
#include "core/filter/filter_reader.h"

#include <array>

#include <fmt/format.h>

#include "platform/yaml/reader.h"
#include "platform/yaml/named_document.h"

namespace qm::filter {

namespace detail {

namespace {

// Removes the member `key` and gives its value; the last member takes its place.
std::optional<json::Value> swap_remove(json::Object& object, std::string_view key) {
  json::Object& members = object;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != key) continue;
    json::Value value = std::move(members[i].value);
    // The last member must not be moved onto itself, so it is just popped.
    if (i + 1 != members.size()) members[i] = std::move(members.back());
    members.pop_back();
    return value;
  }
  return std::nullopt;
}

}  // namespace

record::Result<RawMatcher> raw_matcher(const record::Node& node) {
  auto entries = record::read_node<json::Object>(node);
  if (!entries) return std::unexpected(std::move(entries.error()));
  RawMatcher raw;
  raw.rest = std::move(*entries);
  // The two removals run in this order and both reshuffle: source, kind, a, b becomes b, kind, a
  // and then b, a. With the open vocabulary, the later check reports the first empty field in that
  // order.
  raw.source = swap_remove(raw.rest, "source");
  raw.kind = swap_remove(raw.rest, "kind");
  return raw;
}

record::RecordError matcher_error(const record::Node& node, std::string_view key, std::string_view message) {
  return node.error_here(fmt::format("{}: {}", key, message));
}

std::expected<void, std::string> read_filter_lists(std::string_view text, const MatcherRead& read) {
  static constexpr std::array<std::string_view, 2> kLists = {"include", "exclude"};
  auto doc = yaml::parse_located(text, yaml::ReadOptions{.empty_text_is_empty_node = true});
  if (!doc) return std::unexpected(std::move(doc.error().message));
  record::Node root = record::Node::root(*doc);
  record::RecordError error;
  const json::Object* top = record::object_of(root, "struct Filter", error);
  if (!top) return std::unexpected(std::move(error.display));
  // Marks the lists already met, so a second include is refused instead of adding to the first.
  bool seen[kLists.size()] = {};
  for (const json::Member& m : *top) {
    int list = m.key == kLists[0] ? 0 : m.key == kLists[1] ? 1 : -1;
    if (list < 0) return std::unexpected(root.unknown_field(m, kLists).display);
    if (seen[list]) return std::unexpected(root.duplicate_field(m).display);
    seen[list] = true;
    record::Node list_node = root.member(m);
    const json::Array* items = record::array_of(list_node, "a sequence", error);
    if (!items) return std::unexpected(std::move(error.display));
    for (std::size_t i = 0; i < items->size(); ++i)
      if (auto r = read(list, list_node.element(i)); !r) return std::unexpected(std::move(r.error().display));
  }
  return {};
}

}  // namespace detail

// read_named_document tells inline text from a file name; the argument is quoted in the error as
// given.
std::expected<std::string, std::string> read_event_filter_document(std::string_view argument) {
  auto text = yaml::read_named_document(argument);
  if (!text) return std::unexpected(fmt::format("cannot read the event filter {}: {}", argument, text.error().system_text));
  return std::move(*text);
}

}  // namespace qm::filter
