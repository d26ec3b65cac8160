// Opening the registry of the `schema` verbs from their registry options.
#pragma once

#include <expected>

#include "cli/command_line/args.h"
#include "cli/schema/registry_dir.h"
#include "cli/verb/cli_error.h"
#include "platform/env/env.h"

namespace qm::cli {

// A registry directory failure, under its row of the error table.
CliError registry_dir_error_to_cli(const RegistryDirError& error);

// The built-in schemas, the `--registry` directory, then the bundles the
// `--config` file links (its links resolved first, so a configuration or link
// fault is reported before a directory fault, and that before a bundle
// conflict). Only the links of the configuration are used: no transport is
// opened and no profile resolved. A bundle used stale is noticed on `env`'s
// standard error.
std::expected<OpenedRegistry, CliError> open_registry_from_args(const RegistryArgs& args, Env& env);

}  // namespace qm::cli
