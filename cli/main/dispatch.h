// Running the one verb of a parsed command line.
#pragma once

#include "cli/cli/args.h"
#include "cli/lib/verbs.h"

namespace qm::cli {

// Hands the verb's argument record to its body and returns the body's
// result. `stop` reaches the bodies of `events` and `subscribe` only.
VerbResult dispatch(Cli cli, StdoutLock& out, StopFlag stop);

}  // namespace qm::cli
