// A verb's failure (`CliError`: a message and a class that decides the exit
// status). Which class another subsystem's error gets is in one table,
// cli/errors/error_table.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::cli {

enum class ErrorClass : std::uint8_t {
  Failed = 0,      // the operation ran and failed, or came out negative: exit status 1
  Invocation = 1,  // the invocation or the configuration is at fault: exit status 2
};

struct CliError {
  std::string message;  // printed after "quillmere: "
  ErrorClass error_class = ErrorClass::Failed;

  static CliError failed(std::string message) { return {std::move(message), ErrorClass::Failed}; }
  static CliError invocation(std::string message) { return {std::move(message), ErrorClass::Invocation}; }
  int exit_status() const { return error_class == ErrorClass::Invocation ? 2 : 1; }

  // The same error with "{context}: " before its message, e.g. the argument it is about.
  CliError in_context(std::string_view context) && {
    message.insert(0, std::string(context) + ": ");
    return std::move(*this);
  }
};

}  // namespace qm::cli
