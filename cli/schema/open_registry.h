// Opening the registry of the `schema` verbs from their registry options.
#pragma once

#include <expected>

#include "cli/cli/args.h"
#include "cli/lib/errors.h"
#include "cli/schema/registry_dir.h"

namespace qm::cli {

// A registry directory failure is the invocation's fault (class 1).
CliError registry_dir_error_to_cli(const RegistryDirError& error);

// The built-in schemas and the `--registry` directory.
std::expected<OpenedRegistry, CliError> open_registry_from_args(const RegistryArgs& args);

}  // namespace qm::cli
