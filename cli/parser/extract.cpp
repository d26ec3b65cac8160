// The failures of an extraction.
#include "cli/parser/extract.h"

#include <fmt/format.h>

namespace qm::cli {

// Each function pairs an error kind with a finished one-line message; the formatting copies the id
// or name into the text, so the caller's view need not outlive the call.
ExtractError missing_argument(std::string_view id) {
  return {ErrorKind::MissingRequiredArgument, fmt::format("the following required argument was not provided: {}", id)};
}

ExtractError missing_subcommand() {
  return {ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"};
}

ExtractError unrecognized_subcommand(std::string_view name) {
  return {ErrorKind::InvalidSubcommand, fmt::format("the subcommand '{}' wasn't recognized", name)};
}

}  // namespace qm::cli
