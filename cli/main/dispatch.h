// Running the one verb of a parsed command line.
#pragma once

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

// Hands the verb's argument record and the context to the verb's body (the
// verb table in dispatch.cpp) and returns the body's result.
VerbResult dispatch(Cli cli, VerbContext& context);

}  // namespace qm::cli
