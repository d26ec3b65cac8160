// Resolving file links; refusing remote ones until fetching exists.
#include "core/link/resolve.h"

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "platform/text/utf8.h"

namespace qm::link {

namespace {

// The file's text, refused past the limit or when it is not UTF-8.
std::expected<std::string, std::string> read_limited(const std::string& path, std::uint64_t limit) {
  auto file = fs::File::open(path, fs::OpenOptions::reading());
  if (!file) return std::unexpected(file.error().system_text());
  std::string text;
  char buffer[1 << 16];
  while (true) {
    auto got = file->read_at(text.size(), buffer, sizeof buffer);
    if (!got) return std::unexpected(got.error().system_text());
    if (*got == 0) break;
    text.append(buffer, *got);
    if (text.size() > limit) return std::unexpected(fmt::format("it is larger than {} bytes", limit));
  }
  if (!text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

const std::string* Resolution::stale_reason() const {
  const auto* stale = std::get_if<ResolveOutcome::Stale>(&outcome.value);
  return stale ? &stale->reason : nullptr;
}

std::expected<schema::Bundle, LinkError> check_pin(const SchemaLink& link, schema::Bundle bundle) {
  if (link.pin() && !link.pin()->admits(bundle.version()))
    return std::unexpected(LinkError{PinUnsatisfied{link.text(), *link.pin(), bundle.version()}});
  return bundle;
}

std::expected<Resolution, LinkError> resolve_link(const SchemaLink& link, ResolveMode) {
  if (link.location().is_url())
    return std::unexpected(
        LinkError{Unreachable{link.text(), Doing::Fetch, "this build reads file links only and cannot fetch remote bundles yet"}});
  const std::string path = link.location().path.string();
  auto text = read_limited(path, kMaxBundleFileBytes);
  if (!text)
    return std::unexpected(LinkError{Unreachable{link.text(), Doing::Read, fmt::format("{}: {}", path, text.error())}});
  auto bundle = schema::Bundle::parse(*text);
  if (!bundle) return std::unexpected(LinkError{NotABundle{link.text(), std::move(bundle.error())}});
  auto admitted = check_pin(link, std::move(*bundle));
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return Resolution{link.text(), link.location(), link.pin(), std::move(*admitted), {ResolveOutcome::Read{}}};
}

std::expected<void, LinkError> register_resolution(const Resolution& resolution, schema::SchemaRegistry& registry) {
  if (auto registered = registry.register_bundle(resolution.bundle); !registered)
    return std::unexpected(LinkError{Register{resolution.link, std::move(registered.error())}});
  return {};
}

}  // namespace qm::link
