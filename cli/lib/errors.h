// A verb's failure (`CliError`: a message and a class that decides the exit
// status), and the conversions that give other subsystems' errors their class.
#pragma once

#include <cstdint>
#include <string>

#include "core/link/link_error.h"

namespace qm::cli {

// Class 0: the operation ran and failed, or came out negative (exit 1).
// Class 1: the invocation or the configuration is at fault (exit 2).
struct CliError {
  std::string message;  // printed after "quillmere: "
  std::uint8_t klass = 0;

  static CliError failed(std::string message) { return {std::move(message), 0}; }
  static CliError invocation(std::string message) { return {std::move(message), 1}; }
  int exit_status() const { return klass + 1; }
};

// A link failure met while opening a bus or a registry: a bundle that could
// not be read or fetched, or an unusable cache, is a failed operation; every
// other case is a configuration fault, shown after "schemas: ".
CliError schemas_error(const link::LinkError& error);

// A link failure of the `schemas` verb: only a missing cache directory is
// the invocation's fault.
CliError link_error_to_cli(const link::LinkError& error);

}  // namespace qm::cli
