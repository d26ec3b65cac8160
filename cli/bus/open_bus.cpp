/*
 * Turns the bus options of a command into an open bus, handing each stage's failure back as a
 * CliError in std::expected. Control runs from open_bus_from_args through config_from_args and
 * link resolution to resolve_bus, and the first failure ends the chain. The registry loaded in
 * resolve_bus ties the last steps together: bundles are registered into it before the profile is
 * resolved against it.
 */
#include "cli/bus/open_bus.h"

#include "cli/errors/error_table.h"
#include "cli/schema/config_links.h"
#include "cli/schema/open_registry.h"
#include "cli/schema/registry_dir.h"
#include "core/transport_kinds/table.h"

namespace qm::cli {

config::Config builtin_config(const std::filesystem::path& dir) {
  config::Config config;
  config.version = config::kConfigVersion;
  config.transport.kind = transport::TransportKind::literal("local");
  config.transport.dir = dir.string();
  config.profile = std::string(kBuiltinProfile);
  return config;
}

std::expected<config::Config, CliError> config_from_args(const BusArgs& args) {
  if (args.config) {
    auto config = read_config_for_cli(*args.config);
    if (!config) return config;
    // Only the directory is replaced; the transport kind and the profile still come from the file.
    if (args.transport_dir) config->transport.dir = args.transport_dir->string();
    return config;
  }
  if (args.transport_dir) return builtin_config(*args.transport_dir);
  return std::unexpected(CliError::invocation(
      "no configuration to open a queue with: pass --config <path> (or set QUILLMERE_CONFIG), or --transport-dir "
      "<dir> (or set QUILLMERE_TRANSPORT_DIR) for the planner-channel layout over a local transport there"));
}

std::expected<bus::Bus, CliError> resolve_bus(const config::Config& config,
                                              const std::vector<link::Resolution>& resolutions, const BusArgs& args,
                                              bus::Profiles profiles, Env& env) {
  auto opened = load_registry_dir(args.registry);
  if (!opened) return std::unexpected(registry_dir_error_to_cli(opened.error()));
  // Has to come before resolve_profile, which is handed this same registry and would otherwise get
  // it without the linked bundles.
  if (auto registered = register_resolutions(resolutions, opened->registry); !registered)
    return std::unexpected(std::move(registered.error()));
  auto bus = bus::resolve_profile(config, profiles, transport_kinds::builtin_transport_kinds(), opened->registry, env);
  if (!bus) return std::unexpected(to_cli(bus.error()));
  return std::move(*bus);
}

std::expected<bus::Bus, CliError> open_bus_from_args(const BusArgs& args, bus::Profiles profiles, Env& env) {
  auto config = config_from_args(args);
  if (!config) return std::unexpected(std::move(config.error()));
  // Done before resolve_bus, so a link that fails to resolve returns without the registry
  // directory being loaded.
  auto resolutions = resolve_config_links(*config, link::ResolveMode::WhenExpired, env);
  if (!resolutions) return std::unexpected(std::move(resolutions.error()));
  return resolve_bus(*config, *resolutions, args, profiles, env);
}

}  // namespace qm::cli
