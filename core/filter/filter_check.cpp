/*
 * Words the refusal of an unusable matcher. matcher_refusal gives the first reason it finds, and
 * check_filter joins it through refused_matcher to the list name, the index and the matcher's
 * JSON, whose members after the source come from append_named_json.
 */
#include "core/filter/filter_check.h"

#include <fmt/format.h>

#include "platform/text/unicode.h"

namespace qm::filter::detail {

namespace {

std::string empty_reason(std::string_view key) {
  return fmt::format(
      "`{0}` is empty, and nothing on the stream carries an empty {0} \u2014 omit the field to leave it unasked", key);
}

// Null and blank text count as empty; 0, false and an empty array do not, as if_string finds no
// text in them.
bool is_empty_value(const json::Value& value) {
  if (value.is_null()) return true;
  const json::String* s = value.if_string();
  return s && text::is_blank(*s);
}

}  // namespace

std::optional<std::string> matcher_refusal(const std::optional<std::string>& kind, const json::Object& named,
                                           bool names_source, std::span<const std::string_view> matchable_keys) {
  if (kind && text::is_blank(*kind)) return empty_reason("kind");
  for (const json::Member& m : named)
    if (is_empty_value(m.value)) return empty_reason(m.key);
  if (!names_source && !kind && named.empty()) {
    std::string keys;
    for (std::string_view k : matchable_keys) {
      // Gives source`, `kind for two keys; the format string adds the outer backticks.
      if (!keys.empty()) keys += "`, `";
      keys += k;
    }
    return fmt::format("a matcher naming no field matches every event \u2014 name at least one of `{}`", keys);
  }
  return std::nullopt;
}

std::string refused_matcher(std::string_view list, std::size_t index, std::string_view matcher_json,
                            std::string_view reason) {
  return fmt::format("{}[{}] {}: {}", list, index, matcher_json, reason);
}

void append_named_json(std::string& out, const std::optional<std::string>& kind, const json::Object& named) {
  auto separate = [&] {
    // A size of 1 is the opening brace alone; anything longer already holds a member and needs a
    // comma.
    if (out.size() > 1) out.push_back(',');
  };
  if (kind) {
    separate();
    out += "\"kind\":";
    json::write_string(out, *kind);
  }
  for (const json::Member& m : named) {
    separate();
    json::write_string(out, m.key);
    out.push_back(':');
    json::write_compact(out, m.value);
  }
}

}  // namespace qm::filter::detail
