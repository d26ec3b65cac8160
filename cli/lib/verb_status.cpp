// The body of `status`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_status(StatusArgs, StdoutLock&) { return std::unexpected(verb_not_built("status")); }

}  // namespace qm::cli
