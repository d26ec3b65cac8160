// The classes the command line reports a bus or queue failure under.
#pragma once

#include "cli/lib/errors.h"
#include "core/converse/bus_error.h"
#include "core/queue/error.h"

namespace qm::cli {

// An undeclared queue, a queue no question is asked on, and the queue
// errors of class 1 are the invocation's fault; the rest failed operations.
CliError bus_error_to_cli(const converse::BusError& error);
CliError queue_error_to_cli(const queue::QueueError& error);

}  // namespace qm::cli
