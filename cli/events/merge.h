// `events merge`: reads stream files without locks and prints their
// envelopes in `(ts, stream, seq)` order, filtered.
#pragma once

#include "cli/command_line/args.h"
#include "cli/events/vocabulary.h"
#include "cli/verb/verb.h"

namespace qm::events {

// Settles the filter, reads every file whole (a file that cannot be read stops
// the verb before anything is printed), reports torn tails and bad lines on
// standard error, then writes the admitted envelopes in one write.
cli::VerbResult run_merge(Vocabulary vocabulary, const cli::EventsMerge& args, cli::VerbContext& context);

}  // namespace qm::events
