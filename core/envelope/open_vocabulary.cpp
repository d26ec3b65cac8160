/*
 * Reads and writes the parts of an envelope that the open vocabulary decides: source as a string
 * and labels as an object with any values. Source and label refusals carry no key, because
 * read_envelope puts it in front.
 */
#include "core/envelope/open_vocabulary.h"

#include "core/envelope/envelope.h"
#include "platform/record/traits.h"

namespace qm::envelope {

std::expected<std::string, std::string> OpenVocabulary::read_source(const json::Value& value) {
  if (!value.is_string()) return std::unexpected(record::Node::root(value).invalid_type("a string").reason);
  return value.as_string();
}

std::expected<json::Object, std::string> OpenVocabulary::read_labels(json::Value&& value) {
  if (!value.is_object()) return std::unexpected(record::Node::root(value).invalid_type("a map").reason);
  return std::move(value.as_object());
}

std::expected<NoDimensions, std::string> OpenVocabulary::read_dimensions(std::span<json::Member* const> rest) {
  // Only the first leftover in line order is named; `phase` gives "unknown field `phase`, there
  // are no fields".
  if (!rest.empty()) return std::unexpected(record::unknown_field_message(rest.front()->key, {}));
  return NoDimensions{};
}

void OpenVocabulary::write_source(std::string& out, const std::string& source) { json::write_string(out, source); }

void OpenVocabulary::write_labels(std::string& out, const json::Object& labels) { detail::write_members(out, labels); }

}  // namespace qm::envelope
