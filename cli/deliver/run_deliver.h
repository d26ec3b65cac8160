// The `deliver` and `inbox carried` verbs: offering one message to a running
// receiver through its spool directory and printing its answer, and listing
// a carry store without draining it. Neither opens a bus.
#pragma once

#include <string>

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

// The message's text from exactly one of standard input (when it is not a
// terminal and holds more than white space), `--file` and `--message`.
// Failures are class 1.
std::expected<std::string, CliError> read_message_input(const DeliverArgs& args, Env& env);

VerbResult run_deliver(DeliverArgs args, VerbContext& context);
VerbResult run_inbox(Inbox args, VerbContext& context);

}  // namespace qm::cli
