#include "cli/schema/open_registry.h"

namespace qm::cli {

CliError registry_dir_error_to_cli(const RegistryDirError& error) { return CliError::invocation(error.to_string()); }

std::expected<OpenedRegistry, CliError> open_registry_from_args(const RegistryArgs& args) {
  // The linked bundles of a configuration need the configuration reader and
  // the schema cache, which this build does not have yet.
  if (args.config)
    return std::unexpected(
        CliError::invocation("the `--config` option of the `schema` verbs is not available in this build yet"));
  auto opened = load_registry_dir(args.registry);
  if (!opened) return std::unexpected(registry_dir_error_to_cli(opened.error()));
  return std::move(*opened);
}

}  // namespace qm::cli
