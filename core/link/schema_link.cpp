// Parsing and anchoring schema links.
#include "core/link/schema_link.h"

#include "core/link/remote_url.h"
#include "platform/text/ascii.h"
#include "platform/text/unicode.h"

namespace qm::link {
namespace {

// Absolute by the rules of this platform (POSIX): it starts at the root.
bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::expected<SchemaLink, LinkError> SchemaLink::parse(std::string_view text) {
  const auto malformed = [&](std::string why) {
    return std::unexpected(LinkError{Malformed{std::string(text), std::move(why)}});
  };

  const std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) return malformed("it is empty");
  if (trimmed.size() != text.size()) return malformed("it has leading or trailing whitespace");

  // A pin is an "@" followed by a version inside the last segment; any other
  // "@" belongs to the location.
  const std::size_t separator = text.find_last_of("/\\");
  const std::size_t segment = separator == std::string_view::npos ? 0 : separator + 1;
  std::string_view location_text = text;
  std::optional<schema::BundleVersion> pin;
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos && at >= segment) {
    if (auto version = schema::BundleVersion::parse(text.substr(at + 1))) {
      pin = std::move(*version);
      location_text = text.substr(0, at);
    }
  }
  if (location_text.empty()) return malformed("it names a pin and no location");

  LinkLocation location;
  if (text::starts_with_ignoring_ascii_case(location_text, "https://") || text::starts_with_ignoring_ascii_case(location_text, "http://")) {
    auto url = check_remote_url(location_text);
    if (!url) return malformed(std::move(url.error()));
    location.kind = LinkLocation::Kind::Url;
    location.url = std::move(*url);
  } else if (text::starts_with_ignoring_ascii_case(location_text, "file://")) {
    std::string_view path = location_text.substr(7);
    if (path.starts_with("localhost")) path.remove_prefix(9);
    // A drive-letter path written /C:/bundles/b.json means C:/bundles/b.json.
    if (path.size() >= 3 && path[0] == '/' && text::is_ascii_letter(path[1]) && path[2] == ':') path.remove_prefix(1);
    if (!is_absolute(path)) return malformed("a file:// URL names an absolute path, e.g. file:///srv/frames.json");
    location.path = std::filesystem::path(std::string(path));
  } else if (location_text.find("://") != std::string_view::npos) {
    return malformed(
        "its scheme is not one a link takes: https://, http:// on a loopback host, file://, or a bare path");
  } else {
    location.path = std::filesystem::path(std::string(location_text));
  }
  return SchemaLink(std::string(text), std::move(location), std::move(pin));
}

SchemaLink SchemaLink::relative_to(const std::filesystem::path& base) const {
  if (location_.is_url() || is_absolute(location_.path.native()) || text::starts_with_ignoring_ascii_case(text_, "file://"))
    return *this;
  LinkLocation anchored;
  anchored.path = base / location_.path;
  std::string text = anchored.path.string();
  if (pin_) {
    text += '@';
    text += pin_->text();
  }
  return SchemaLink(std::move(text), std::move(anchored), pin_);
}

}  // namespace qm::link
