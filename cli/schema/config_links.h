// The steps the command line takes between a configuration file and the
// registry: reading the file, resolving its schema links in order (stopping
// at the first failure), noticing a bundle used stale, and registering the
// linked bundles. Shared by the `schema` verbs and the opening of a bus.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "cli/verb/cli_error.h"
#include "core/config/config.h"
#include "core/link/resolve.h"
#include "core/schema/registry.h"
#include "platform/env/env.h"

namespace qm::cli {

// The configuration at `path`, its relative links anchored at its directory;
// any ConfigError is the invocation's fault (class 1), shown by its text.
std::expected<config::Config, CliError> read_config_for_cli(const std::filesystem::path& path);

// One resolution per link, in link order. A link that fails ends the step
// (the ones after it are not resolved) through `schemas_error`; a bundle used
// stale is noticed on standard error at once and kept.
std::expected<std::vector<link::Resolution>, CliError> resolve_config_links(const config::Config& config,
                                                                           link::ResolveMode mode, Env& env);

// "quillmere: {link}: could not revalidate the cached bundle at version {}
// ({reason}); using the cached entry" on standard error, when the resolution
// used a cached bundle its origin did not confirm; nothing otherwise.
void warn_stale_bundle(const link::Resolution& resolution, Env& env);

// Registers every resolution's bundle, in order; the first refusal is
// "schemas: {link}: ..." (class 1).
std::expected<void, CliError> register_resolutions(const std::vector<link::Resolution>& resolutions,
                                                   schema::SchemaRegistry& registry);

}  // namespace qm::cli
