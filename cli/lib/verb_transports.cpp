// The body of `transports`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_transports(Transports, StdoutLock&) { return std::unexpected(verb_not_built("transports")); }

}  // namespace qm::cli
