/*
 * Reads schema bundles strictly: text becomes JSON, and the JSON is checked key by key until
 * either a complete Bundle or the first refusal comes out. Versions are parsed into up to three
 * numbers while their original text is kept, and comparison and pin matching work on those
 * numbers. The order of the checks decides which reason a document with several faults gets, and
 * the tests fix that order.
 */
#include "core/schema/bundle.h"

#include <map>

#include "platform/json/reader.h"
#include "platform/text/decimal.h"

namespace qm::schema {
namespace {

// One part of a bundle version: ASCII digits only, no '+'.
bool parse_part(std::string_view piece, std::uint64_t& out) {
  // Refused before the decimal parser is asked, so `+8` is never a version part whatever that
  // parser accepts.
  if (piece.starts_with('+')) return false;
  const auto value = text::parse_plus_decimal(piece);
  if (!value) return false;
  out = *value;
  return true;
}

// Wraps a reason so that each check can return it directly from a function yielding a Bundle.
std::unexpected<BundleError> refuse(std::string why) { return std::unexpected(BundleError{std::move(why)}); }

}  // namespace

std::string BundleVersionError::message() const {
  return fmt::format("{} is not a version: one to three dot-separated non-negative integers, e.g. 8, 8.1 or 8.1.2",
                     text);
}

std::expected<BundleVersion, BundleVersionError> BundleVersion::parse(std::string_view text) {
  BundleVersion version;
  std::string_view rest = text;
  while (true) {
    // With no dot left, `dot` is npos and the substring is the whole remainder, which makes it the
    // last piece.
    const auto dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    if (version.count_ == version.parts_.size() || !parse_part(piece, version.parts_[version.count_]))
      return std::unexpected(BundleVersionError{std::string(text)});
    ++version.count_;
    if (dot == std::string_view::npos) break;
    // A trailing dot leaves an empty remainder, and the next turn refuses it, so `8.` is not read
    // as `8`.
    rest.remove_prefix(dot + 1);
  }
  // The spelling is kept as given, leading zeros included, since it is the last tie-breaker in the
  // ordering.
  version.text_ = std::string(text);
  return version;
}

// Only the pin's own parts are compared. Pin `8` admits `8.3.1`; pin `8.0` admits `8`, whose
// absent second part reads as 0; pin `8.1` does not.
bool BundleVersion::admits(const BundleVersion& version) const {
  for (std::size_t i = 0; i < count_; ++i)
    if (version.part(i) != parts_[i]) return false;
  return true;
}

std::strong_ordering operator<=>(const BundleVersion& a, const BundleVersion& b) {
  for (std::size_t i = 0; i < 3; ++i)
    if (auto c = a.part(i) <=> b.part(i); c != 0) return c;
  // Reached when all three numbers agree, as for `8` and `8.0`; the shorter one is lower.
  if (auto c = a.count_ <=> b.count_; c != 0) return c;
  // `compare` gives an int whose sign matters, hence the translation. Equality is built on this
  // operator, so `08` and `8` are different versions even though each admits the other.
  if (auto c = a.text_.compare(b.text_); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

std::string BundleError::message() const { return fmt::format("not a schema bundle: {}", why); }

std::expected<Bundle, BundleError> Bundle::parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return refuse(fmt::format("the document is not JSON: {}", value.error().message()));
  return from_value(std::move(*value));
}

std::expected<Bundle, BundleError> Bundle::from_value(json::Value value) {
  json::Object* object = value.if_object();
  if (object == nullptr) return refuse("the document is not a JSON object");
  // Unknown keys are looked for before anything else, so a misspelt `Version` is named instead of
  // being reported as a missing `version`.
  for (const auto& member : *object) {
    if (member.key != "version" && member.key != "schemas" && member.key != "description")
      return refuse(fmt::format(
          "`{}` is not a key of a bundle; it has `version`, `schemas` and, optionally, `description`", member.key));
  }

  const json::Value* version_value = object->find("version");
  if (version_value == nullptr) return refuse("version: is missing");
  if (!version_value->is_string()) return refuse("version: is not a string");
  auto version = BundleVersion::parse(version_value->as_string());
  if (!version) return refuse(fmt::format("version: {}", version.error().message()));

  std::optional<std::string> description;
  // A null description counts as absent.
  if (const json::Value* d = object->find("description"); d != nullptr && !d->is_null()) {
    if (!d->is_string()) return refuse("description: is not a string");
    description = d->as_string();
  }

  json::Value* schemas_value = object->find("schemas");
  if (schemas_value == nullptr) return refuse("schemas: is missing");
  json::Array* elements = schemas_value->if_array();
  if (elements == nullptr) return refuse("schemas: is not an array");

  std::vector<RegistryDocument> documents;
  documents.reserve(elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i) {
    auto document = read_registry_document((*elements)[i]);
    if (!document)
      return refuse(fmt::format("schemas[{}]: is not a registry document {{\"id\", \"schema\"}}: {}", i,
                                document.error()));
    documents.push_back(std::move(*document));
  }
  if (documents.empty()) return refuse("schemas: is empty; a bundle publishes at least one registry document");

  // Maps each id to the index that declared it first. This second pass starts once all elements
  // have been read, so an unreadable later element is reported before a non-object schema in an
  // earlier one.
  std::map<SchemaId, std::size_t> seen;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (!documents[i].schema.is_object()) return refuse(fmt::format("schemas[{}].schema: is not a JSON Schema object", i));
    // `emplace` leaves an existing entry alone, so on a duplicate `place->second` is still the
    // first declaration's index.
    auto [place, inserted] = seen.emplace(documents[i].id, i);
    if (!inserted)
      return refuse(fmt::format("schemas[{}].id: `{}` is already declared by schemas[{}]; each id appears once in a bundle",
                                i, documents[i].id, place->second));
  }
  return Bundle(std::move(*version), std::move(documents), std::move(description));
}

}  // namespace qm::schema
