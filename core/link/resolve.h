// Resolving a schema link into a checked bundle, and registering what it
// names. A file link is read (at most 16 MiB of UTF-8 text) and never
// cached. A remote link is fetched; a pinned one, when there is a cache
// directory, is reused from the cache while fresh, revalidated with a
// conditional request when not, and used stale (with the reason) when the
// origin cannot confirm it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "core/link/link_error.h"
#include "core/link/schema_link.h"
#include "core/link/settings.h"
#include "platform/env/env.h"
#include "core/schema/bundle.h"
#include "core/schema/registry.h"

namespace qm::link {

// When a cached entry is revalidated: past its time to live (0), always (1),
// never (2).
enum class ResolveMode : std::uint8_t { WhenExpired = 0, Always = 1, Never = 2 };

// How a bundle was obtained.
struct ResolveOutcome {
  struct Read {};       // a file link was read
  struct Fetched {};    // downloaded whole
  struct Reused {};     // a fresh cached entry, without asking the origin
  struct Confirmed {};  // the origin confirmed the cached entry
  struct Stale {        // the origin did not confirm the cached entry, used anyway
    std::string reason;
  };
  std::variant<Read, Fetched, Reused, Confirmed, Stale> value;
};

struct Resolution {
  std::string link;  // the link's text
  LinkLocation location;
  std::optional<schema::BundleVersion> pin;
  schema::Bundle bundle;  // its version admitted by the pin
  ResolveOutcome outcome;

  // Why the cached bundle was used unconfirmed, or nullptr.
  const std::string* stale_reason() const;
};

// The largest bundle file read.
inline constexpr std::uint64_t kMaxBundleFileBytes = 16u << 20;

// The bundle when the link's pin admits its version (always without a pin),
// else PinUnsatisfied.
std::expected<schema::Bundle, LinkError> check_pin(const SchemaLink& link, schema::Bundle bundle);

// The clock and the proxy variables come from `env`.
std::expected<Resolution, LinkError> resolve_link(Env& env, const CacheSettings& settings, const SchemaLink& link,
                                                  ResolveMode mode);

// Registers every document of the resolution's bundle; a registry refusal
// becomes Register naming the link.
std::expected<void, LinkError> register_resolution(const Resolution& resolution, schema::SchemaRegistry& registry);

}  // namespace qm::link
