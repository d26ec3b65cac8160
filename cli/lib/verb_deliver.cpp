// The body of `deliver`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_deliver(DeliverArgs, StdoutLock&) { return std::unexpected(verb_not_built("deliver")); }

}  // namespace qm::cli
