// The roads of a link: a file, an uncached fetch, a refresh, or the cache.
#include "core/link/resolve.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/link/cache.h"
#include "core/link/fetch.h"
#include "platform/fs/directory.h"

namespace qm::link {

namespace {

std::int64_t now_seconds(Env& env) {
  return std::chrono::duration_cast<std::chrono::seconds>(env.now().time_since_epoch()).count();
}

Resolution resolved(const SchemaLink& link, schema::Bundle bundle, ResolveOutcome outcome) {
  return Resolution{link.text(), link.location(), link.pin(), std::move(bundle), std::move(outcome)};
}

struct Downloaded {
  FetchedDocument document;
  schema::Bundle bundle;
};

// Fetch without validators, read the document, parse it, check the pin.
std::expected<Downloaded, LinkError> download(Env& env, const SchemaLink& link) {
  auto response = fetch_remote(env, link.text(), link.location().url, std::nullopt);
  if (!response) return std::unexpected(std::move(response.error()));
  auto document = read_fetched_document(link.text(), *response);
  if (!document) return std::unexpected(std::move(document.error()));
  auto bundle = schema::Bundle::parse(document->body);
  if (!bundle) return std::unexpected(LinkError{NotABundle{link.text(), std::move(bundle.error())}});
  auto admitted = check_pin(link, std::move(*bundle));
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return Downloaded{std::move(*document), std::move(*admitted)};
}

std::string why_of(const LinkError& error) {
  if (const auto* unreachable = std::get_if<Unreachable>(&error.error)) return unreachable->why;
  return error.message();
}

std::expected<Resolution, LinkError> resolve_file(const SchemaLink& link) {
  const std::string path = link.location().path.string();
  auto text = read_limited(path, kMaxBundleFileBytes);
  if (!text)
    return std::unexpected(LinkError{Unreachable{link.text(), Doing::Read, fmt::format("{}: {}", path, text.error())}});
  auto bundle = schema::Bundle::parse(*text);
  if (!bundle) return std::unexpected(LinkError{NotABundle{link.text(), std::move(bundle.error())}});
  auto admitted = check_pin(link, std::move(*bundle));
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  return resolved(link, std::move(*admitted), {ResolveOutcome::Read{}});
}

// A cached entry was chosen: reuse it, or ask the origin about it.
std::expected<Resolution, LinkError> revalidate(Env& env, const SchemaLink& link, const std::filesystem::path& key_dir,
                                                CacheEntry entry, std::int64_t now) {
  const std::string& url = link.location().url;
  auto stale = [&](std::string reason) {
    return resolved(link, std::move(entry.bundle), {ResolveOutcome::Stale{std::move(reason)}});
  };
  auto response = fetch_remote(env, link.text(), url, Validators{entry.meta.etag, entry.meta.last_modified});
  if (!response) return stale(why_of(response.error()));
  if (response->status == 304 && (entry.meta.etag || entry.meta.last_modified)) {
    EntryMeta meta = entry.meta;
    meta.confirmed_at = now;
    if (auto written = write_entry_meta(entry.meta_path, meta); !written) return std::unexpected(std::move(written.error()));
    return resolved(link, std::move(entry.bundle), {ResolveOutcome::Confirmed{}});
  }
  auto document = read_fetched_document(link.text(), *response);
  if (!document) return stale(why_of(document.error()));
  auto bundle = schema::Bundle::parse(document->body);
  if (!bundle) return stale(fmt::format("the origin answered a document that is {}", bundle.error().message()));
  auto admitted = check_pin(link, std::move(*bundle));
  if (!admitted) return std::unexpected(std::move(admitted.error()));
  if (auto stored = store_cache_entry(key_dir, url, admitted->version(), *document, now); !stored)
    return std::unexpected(std::move(stored.error()));
  return resolved(link, std::move(*admitted), {ResolveOutcome::Fetched{}});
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

std::expected<Resolution, LinkError> resolve_link(Env& env, const CacheSettings& settings, const SchemaLink& link,
                                                  ResolveMode mode) {
  if (!link.location().is_url()) return resolve_file(link);

  if (!link.pin() || !settings.dir) {
    auto downloaded = download(env, link);
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
    return resolved(link, std::move(downloaded->bundle), {ResolveOutcome::Fetched{}});
  }

  const std::string& url = link.location().url;
  const std::filesystem::path key_dir = cache_key_path(*settings.dir, url);
  auto download_and_store = [&](bool drop_others) -> std::expected<Resolution, LinkError> {
    auto downloaded = download(env, link);
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
    if (drop_others) {
      for (const auto& entry : cache_entries_for_url(key_dir, url)) {
        (void)fs::remove_entry(entry.document_path.string());
        (void)fs::remove_entry(entry.meta_path.string());
      }
    }
    if (auto stored = store_cache_entry(key_dir, url, downloaded->bundle.version(), downloaded->document, now_seconds(env));
        !stored)
      return std::unexpected(std::move(stored.error()));
    return resolved(link, std::move(downloaded->bundle), {ResolveOutcome::Fetched{}});
  };

  if (mode != ResolveMode::Never && settings.refresh) return download_and_store(true);

  std::vector<CacheEntry> entries = cache_entries_for_url(key_dir, url);
  std::erase_if(entries, [&](const CacheEntry& entry) { return !link.pin()->admits(entry.meta.version); });
  if (entries.empty()) return download_and_store(false);
  auto chosen = std::max_element(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
    return a.meta.version < b.meta.version;
  });

  const std::int64_t now = now_seconds(env);
  const std::int64_t age = now - chosen->meta.confirmed_at;
  const bool fresh = mode == ResolveMode::Never ||
                     (mode == ResolveMode::WhenExpired && (age < 0 || static_cast<std::uint64_t>(age) < settings.ttl));
  if (fresh) return resolved(link, std::move(chosen->bundle), {ResolveOutcome::Reused{}});
  return revalidate(env, link, key_dir, std::move(*chosen), now);
}

std::expected<void, LinkError> register_resolution(const Resolution& resolution, schema::SchemaRegistry& registry) {
  if (auto registered = registry.register_bundle(resolution.bundle); !registered)
    return std::unexpected(LinkError{Register{resolution.link, std::move(registered.error())}});
  return {};
}

}  // namespace qm::link
