// Messages and classes of verb failures.
#include "cli/lib/errors.h"

#include <fmt/format.h>

namespace qm::cli {

// Sorts link errors into exit classes: schemas_error blames the invocation except for unreachable
// or cache errors, while link_error_to_cli reports a failure except for a missing cache directory.
CliError schemas_error(const link::LinkError& error) {
  if (error.is<link::Unreachable>() || error.is<link::Cache>()) return CliError::failed(error.message());
  return CliError::invocation("schemas: " + error.message());
}

CliError link_error_to_cli(const link::LinkError& error) {
  if (error.is<link::NoCacheDir>()) return CliError::invocation(error.message());
  return CliError::failed(error.message());
}

}  // namespace qm::cli
