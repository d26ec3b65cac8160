// Messages and classes of verb failures.
#include "cli/lib/errors.h"

#include <fmt/format.h>

namespace qm::cli {

std::string BusError::message() const {
  switch (kind) {
    case Kind::Undeclared:
      return fmt::format("`{}` is not a queue this configuration declares; it declares: {}", subject, detail);
    case Kind::Route:
    case Kind::Reply:
      return fmt::format("{}: {}", subject, detail);
    case Kind::NotAsked:
      return fmt::format("{} is not a queue a question is asked on: {}", subject, detail);
  }
  return detail;
}

CliError bus_error_to_cli(const BusError& error) {
  const bool invocation = error.kind == BusError::Kind::Undeclared || error.kind == BusError::Kind::NotAsked;
  return {error.message(), static_cast<std::uint8_t>(invocation ? 1 : 0)};
}

CliError schemas_error(const link::LinkError& error) {
  if (error.is<link::Unreachable>() || error.is<link::Cache>()) return CliError::failed(error.to_string());
  return CliError::invocation("schemas: " + error.to_string());
}

CliError link_error_to_cli(const link::LinkError& error) {
  if (error.is<link::NoCacheDir>()) return CliError::invocation(error.to_string());
  return CliError::failed(error.to_string());
}

CliError verb_not_built(std::string_view verb) {
  return CliError::invocation(fmt::format("the `{}` verb is not available in this build yet", verb));
}

}  // namespace qm::cli
