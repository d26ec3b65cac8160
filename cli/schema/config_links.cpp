/*
 * Takes a configuration from its file to registered bundles in separate steps: read, resolve,
 * register. The list of resolutions carries the result from the second step to the third, so links
 * can be resolved before a registry exists. Configuration errors are converted by `to_cli`, link
 * and registration errors by `schemas_error`.
 */
#include "cli/schema/config_links.h"

#include <fmt/format.h>

#include "cli/errors/error_table.h"
#include "core/config/load.h"

namespace qm::cli {

std::expected<config::Config, CliError> read_config_for_cli(const std::filesystem::path& path) {
  auto config = config::load_config_file(path.string());
  if (!config) return std::unexpected(to_cli(config.error()));
  return std::move(*config);
}

std::expected<std::vector<link::Resolution>, CliError> resolve_config_links(const config::Config& config,
                                                                           link::ResolveMode mode, Env& env) {
  std::vector<link::Resolution> resolutions;
  // With no links the result is an empty list, so faulty cache settings cannot fail a
  // configuration that has no use for them.
  if (config.schemas.empty()) return resolutions;
  // The cache settings are read only when there is a link to resolve.
  auto settings = link::CacheSettings::from_env(env);
  if (!settings) return std::unexpected(schemas_error(settings.error()));
  for (const auto& schema_link : config.schemas) {
    auto resolved = link::resolve_link(env, *settings, schema_link, mode);
    if (!resolved) return std::unexpected(schemas_error(resolved.error()));
    // The notice reads the resolution, so it has to come before the move into the list.
    warn_stale_bundle(*resolved, env);
    resolutions.push_back(std::move(*resolved));
  }
  return resolutions;
}

void warn_stale_bundle(const link::Resolution& resolution, Env& env) {
  const std::string* reason = resolution.stale_reason();
  if (!reason) return;
  // A notice that cannot be written changes nothing about the verb.
  (void)env.write_stderr(fmt::format("quillmere: {}: could not revalidate the cached bundle at version {} ({}); using "
                                     "the cached entry\n",
                                     link::link_for_display(resolution.link), resolution.bundle.version().text(),
                                     *reason));
}

std::expected<void, CliError> register_resolutions(const std::vector<link::Resolution>& resolutions,
                                                   schema::SchemaRegistry& registry) {
  // Bundles registered before a refusal are not taken out again, so after an error the caller
  // should drop the registry.
  for (const auto& resolution : resolutions)
    if (auto registered = link::register_resolution(resolution, registry); !registered)
      return std::unexpected(schemas_error(registered.error()));
  return {};
}

}  // namespace qm::cli
