/*
 * Builds the registry of the `schema` verbs by resolving the configuration's links, loading the
 * directory and then registering the linked bundles. The resolutions wait in a local list because
 * the registry they go into exists only once the directory has loaded.
 */
#include "cli/schema/open_registry.h"

#include "cli/schema/config_links.h"
#include "cli/errors/error_table.h"

namespace qm::cli {

CliError registry_dir_error_to_cli(const RegistryDirError& error) {
  return from_table(ErrorSource::RegistryDir, error.message());
}

std::expected<OpenedRegistry, CliError> open_registry_from_args(const RegistryArgs& args, Env& env) {
  // Stays empty without a configuration, and registering it below then does nothing.
  std::vector<link::Resolution> resolutions;
  if (args.config) {
    auto config = read_config_for_cli(*args.config);
    if (!config) return std::unexpected(std::move(config.error()));
    auto resolved = resolve_config_links(*config, link::ResolveMode::WhenExpired, env);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    resolutions = std::move(*resolved);
  }
  auto opened = load_registry_dir(args.registry);
  if (!opened) return std::unexpected(registry_dir_error_to_cli(opened.error()));
  if (auto registered = register_resolutions(resolutions, opened->registry); !registered)
    return std::unexpected(std::move(registered.error()));
  return std::move(*opened);
}

}  // namespace qm::cli
