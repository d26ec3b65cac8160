// What every verb body takes and returns. A body is
//
//   VerbResult run_<verb>(<its argument record> args, VerbContext& context);
//
// declared in its family's module (cli/schema, cli/events, ...) and named on
// one line of the verb table in cli/main/dispatch.cpp. It renders its result
// into one buffer written once with `write_stdout(context.out, ...)`, reaches
// the clock, the environment, standard input and child processes only
// through `context.env`, and returns success or its `CliError`.
#pragma once

#include <expected>

#include "cli/verb/cli_error.h"
#include "cli/verb/output.h"
#include "platform/env/env.h"

namespace qm::cli {

using VerbResult = std::expected<void, CliError>;

struct VerbContext {
  StdoutLock& out;  // held for the whole verb
  Env& env;
};

}  // namespace qm::cli
