// A schema link: the text naming one schema bundle (an https:// URL, an
// http:// URL on a loopback host, a file:// URL or a bare path) with an
// optional version pin after "@" in its last segment.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/link_error.h"
#include "core/schema/bundle.h"

namespace qm::link {

// Where a link's bundle lies: a remote URL as written (letter case kept,
// without the pin), or a local file path.
struct LinkLocation {
  enum class Kind { Url, Path };
  Kind kind = Kind::Path;
  std::string url;              // Kind::Url
  std::filesystem::path path;   // Kind::Path

  bool is_url() const { return kind == Kind::Url; }

  friend bool operator==(const LinkLocation&, const LinkLocation&) = default;
};

class SchemaLink {
 public:
  // The only way a link enters the program; every refusal is `Malformed`
  // carrying `text` exactly as passed in.
  static std::expected<SchemaLink, LinkError> parse(std::string_view text);

  // A relative bare-path link anchored at `base` (its text rewritten, pin
  // kept); every other link unchanged.
  SchemaLink relative_to(const std::filesystem::path& base) const;

  // The link exactly as written, pin included.
  const std::string& text() const { return text_; }
  const LinkLocation& location() const { return location_; }
  const std::optional<schema::BundleVersion>& pin() const { return pin_; }

  friend bool operator==(const SchemaLink&, const SchemaLink&) = default;

 private:
  SchemaLink(std::string text, LinkLocation location, std::optional<schema::BundleVersion> pin)
      : text_(std::move(text)), location_(std::move(location)), pin_(std::move(pin)) {}

  std::string text_;
  LinkLocation location_;
  std::optional<schema::BundleVersion> pin_;
};

}  // namespace qm::link
