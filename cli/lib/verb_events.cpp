// The body of `events`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_events(Events, StdoutLock&, StopFlag) { return std::unexpected(verb_not_built("events")); }

}  // namespace qm::cli
