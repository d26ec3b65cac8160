// Where the schema cache lives, how long a cached bundle counts as fresh and
// whether every remote pinned link is fetched anew, read from the
// environment once per verb that resolves links.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/link/link_error.h"
#include "platform/env/env.h"

namespace qm::link {

struct CacheSettings {
  std::optional<std::filesystem::path> dir;  // absent when no variable names one
  std::uint64_t ttl = 3600;                  // seconds after a confirmation an entry is reused
  bool refresh = false;                      // fetch pinned remote links anew

  // QUILLMERE_SCHEMA_CACHE_DIR, else XDG_CACHE_HOME/quillmere/schemas, else
  // HOME/.cache/quillmere/schemas; QUILLMERE_SCHEMA_TTL; QUILLMERE_SCHEMA_REFRESH.
  // Fails only with `Environment`, for an unusable TTL or refresh value.
  static std::expected<CacheSettings, LinkError> from_env(Env& env);
};

// A variable's value as text; nothing when unset; `Environment` naming it
// with "is not text" when it is not UTF-8.
std::expected<std::optional<std::string>, LinkError> env_text(Env& env, std::string_view name);

}  // namespace qm::link
