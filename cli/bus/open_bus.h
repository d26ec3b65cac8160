// Opening the bus of a queue verb from its bus options: the configuration
// (`--config`, or with only `--transport-dir` the built-in planner-channel
// configuration over a local transport there), its schema links, the
// registry directory and the linked bundles, then the resolution against the
// profiles the program links, which opens the transport last. Every failure
// is a CliError with its class; nothing is written to standard output.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "cli/command_line/args.h"
#include "cli/verb/cli_error.h"
#include "core/bus/bus.h"
#include "core/bus/profile.h"
#include "core/config/config.h"
#include "core/link/resolve.h"
#include "platform/env/env.h"

namespace qm::cli {

// The profile a bus opened with only a transport directory is resolved against.
inline constexpr std::string_view kBuiltinProfile = "planner-channel";

// The configuration a transport directory alone stands for: version 1, a
// `local` transport in `dir`, the planner-channel profile, nothing else.
config::Config builtin_config(const std::filesystem::path& dir);

// The configuration file (its `transport.dir` replaced by a given transport
// directory), else the built-in configuration, else the refusal naming both
// ways to give one (class 1).
std::expected<config::Config, CliError> config_from_args(const BusArgs& args);

// The registry directory, the resolutions' bundles registered into it, then
// the resolution of `config` against `profiles` with the built-in kinds.
std::expected<bus::Bus, CliError> resolve_bus(const config::Config& config,
                                              const std::vector<link::Resolution>& resolutions, const BusArgs& args,
                                              bus::Profiles profiles, Env& env);

// config_from_args, its links resolved (revalidating cached bundles past their
// time to live), then resolve_bus.
std::expected<bus::Bus, CliError> open_bus_from_args(const BusArgs& args, bus::Profiles profiles, Env& env);

}  // namespace qm::cli
