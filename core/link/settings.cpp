#include "core/link/settings.h"

#include <fmt/format.h>

#include "platform/text/ascii.h"
#include "platform/text/decimal.h"
#include "platform/text/quote.h"
#include "platform/text/utf8.h"

namespace qm::link {

namespace {

std::optional<std::string> non_empty(Env& env, std::string_view name) {
  auto value = env.get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<std::optional<std::string>, LinkError> env_text(Env& env, std::string_view name) {
  auto value = env.get(name);
  if (value && !text::is_valid_utf8(*value))
    return std::unexpected(LinkError{Environment{std::string(name), "is not text"}});
  return value;
}

std::expected<CacheSettings, LinkError> CacheSettings::from_env(Env& env) {
  CacheSettings settings;
  if (auto dir = non_empty(env, "QUILLMERE_SCHEMA_CACHE_DIR"))
    settings.dir = std::filesystem::path(*dir);
  else if (auto xdg = non_empty(env, "XDG_CACHE_HOME"))
    settings.dir = std::filesystem::path(*xdg) / "quillmere" / "schemas";
  else if (auto home = non_empty(env, "HOME"))
    settings.dir = std::filesystem::path(*home) / ".cache" / "quillmere" / "schemas";

  auto ttl = env_text(env, "QUILLMERE_SCHEMA_TTL");
  if (!ttl) return std::unexpected(std::move(ttl.error()));
  if (*ttl) {
    const std::string_view trimmed = text::trim_ascii_white_space(**ttl);
    if (!trimmed.empty()) {
      auto seconds = text::parse_plus_decimal(trimmed);
      if (!seconds)
        return std::unexpected(LinkError{Environment{
            "QUILLMERE_SCHEMA_TTL",
            fmt::format("{} is not a whole number of seconds; 0 revalidates on every resolution",
                        text::quoted_form(trimmed))}});
      settings.ttl = *seconds;
    }
  }

  auto refresh = env_text(env, "QUILLMERE_SCHEMA_REFRESH");
  if (!refresh) return std::unexpected(std::move(refresh.error()));
  if (*refresh) {
    const std::string_view trimmed = text::trim_ascii_white_space(**refresh);
    if (trimmed == "1")
      settings.refresh = true;
    else if (!trimmed.empty() && trimmed != "0")
      return std::unexpected(LinkError{Environment{
          "QUILLMERE_SCHEMA_REFRESH", fmt::format("{} is not 1 (force a fetch) or 0", text::quoted_form(trimmed))}});
  }
  return settings;
}

}  // namespace qm::link
