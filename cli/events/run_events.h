// The `events` verb: `merge` and `emit` over the vocabulary `--profile` picks.
#pragma once

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

VerbResult run_events(Events args, VerbContext& context);

}  // namespace qm::cli
