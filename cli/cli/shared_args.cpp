// What every record's definition and extraction share: the `--format`
// option, new sub-commands, and the extraction failures.
#include <fmt/format.h>

#include "cli/cli/definitions.h"

namespace qm::cli {

ExtractError missing_argument(std::string_view id) {
  return {ErrorKind::MissingRequiredArgument, fmt::format("the following required argument was not provided: {}", id)};
}

ExtractError missing_subcommand() {
  return {ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"};
}

ExtractError unrecognized_subcommand(std::string_view name) {
  return {ErrorKind::InvalidSubcommand, fmt::format("the subcommand '{}' wasn't recognized", name)};
}

Command make_command(std::string name, std::string about) {
  Command c;
  c.name = std::move(name);
  c.about = std::move(about);
  return c;
}

Arg format_option(std::string help) {
  return Arg::option("format", "FORMAT", ValueKind::Format, std::move(help)).with_default("json");
}

}  // namespace qm::cli
