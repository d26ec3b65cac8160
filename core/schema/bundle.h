// Schema bundles: one document publishing several registry documents under a
// version, and the bundle version with its order and pin test.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/schema/registry_document.h"
#include "platform/json/value.h"

namespace qm::schema {

struct BundleVersionError {
  std::string text;
  // "{text} is not a version: one to three dot-separated non-negative integers, e.g. 8, 8.1 or 8.1.2"
  std::string message() const;
};

// One to three dot-separated non-negative integers; a missing part counts as 0.
class BundleVersion {
 public:
  static std::expected<BundleVersion, BundleVersionError> parse(std::string_view text);

  const std::string& text() const { return text_; }
  std::size_t part_count() const { return count_; }
  // The part at `index`, 0 where the version has no such part.
  std::uint64_t part(std::size_t index) const { return index < count_ ? parts_[index] : 0; }

  // Whether this version, read as a pin, admits `version`: every part of the
  // pin equals the version's part at the same place.
  bool admits(const BundleVersion& version) const;

  // By the three parts, then the number of parts (more is higher), then the text.
  friend std::strong_ordering operator<=>(const BundleVersion& a, const BundleVersion& b);
  friend bool operator==(const BundleVersion& a, const BundleVersion& b) { return (a <=> b) == 0; }

 private:
  std::string text_;
  std::array<std::uint64_t, 3> parts_{};
  std::size_t count_ = 0;
};

struct BundleError {
  std::string why;
  // "not a schema bundle: {why}"
  std::string message() const;
};

class Bundle {
 public:
  // Reads the bundle's text as one JSON document, then `from_value`.
  static std::expected<Bundle, BundleError> parse(std::string_view text);
  static std::expected<Bundle, BundleError> from_value(json::Value value);

  const BundleVersion& version() const { return version_; }
  const std::vector<RegistryDocument>& schemas() const { return schemas_; }
  const std::optional<std::string>& description() const { return description_; }

 private:
  Bundle(BundleVersion version, std::vector<RegistryDocument> schemas, std::optional<std::string> description)
      : version_(std::move(version)), schemas_(std::move(schemas)), description_(std::move(description)) {}

  BundleVersion version_;
  std::vector<RegistryDocument> schemas_;
  std::optional<std::string> description_;
};

}  // namespace qm::schema
