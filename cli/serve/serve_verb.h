// The `serve` verb: a codec session over a queue, its frames read from
// standard input or `--file` and its answers written one flushed line at a
// time to standard output. `--resident` is refused on this platform.
#pragma once

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

VerbResult run_serve(ServeArgs args, VerbContext& context);

}  // namespace qm::cli
