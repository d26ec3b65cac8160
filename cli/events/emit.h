// `events emit`: appends one envelope to a stream file through its recorder
// and prints the envelope written.
#pragma once

#include "cli/command_line/args.h"
#include "cli/events/vocabulary.h"
#include "cli/verb/verb.h"

namespace qm::events {

// Checks the arguments in order (source, labels, payload, kind, stream) so a
// refused invocation touches no stream file, then records and prints.
cli::VerbResult run_emit(Vocabulary vocabulary, const cli::EventsEmit& args, cli::VerbContext& context);

}  // namespace qm::events
