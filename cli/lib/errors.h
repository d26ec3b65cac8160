// A verb's failure (`CliError`: a message and a class that decides the exit
// status). Which class another subsystem's error gets is in one table,
// cli/errors/error_table.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::cli {

// Class 0: the operation ran and failed, or came out negative (exit 1).
// Class 1: the invocation or the configuration is at fault (exit 2).
struct CliError {
  std::string message;  // printed after "quillmere: "
  std::uint8_t error_class = 0;

  static CliError failed(std::string message) { return {std::move(message), 0}; }
  static CliError invocation(std::string message) { return {std::move(message), 1}; }
  int exit_status() const { return error_class + 1; }

  // The same error with "{context}: " before its message, e.g. the argument it is about.
  CliError in_context(std::string_view context) && {
    message.insert(0, std::string(context) + ": ");
    return std::move(*this);
  }
};

}  // namespace qm::cli
