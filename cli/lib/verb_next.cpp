// The body of `next`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_next(NextArgs, StdoutLock&) { return std::unexpected(verb_not_built("next")); }

}  // namespace qm::cli
