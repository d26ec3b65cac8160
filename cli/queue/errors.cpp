/*
 * Turns bus and queue errors into command-line errors, keeping the message and narrowing the class
 * to one byte.
 */
#include "cli/queue/errors.h"

namespace qm::cli {

CliError bus_error_to_cli(const converse::BusError& error) {
  return CliError{error.message(), static_cast<std::uint8_t>(error.error_class())};
}

CliError queue_error_to_cli(const queue::QueueError& error) {
  return CliError{error.message(), static_cast<std::uint8_t>(error.error_class())};
}

}  // namespace qm::cli
