// The body of `send`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_send(SendArgs, StdoutLock&) { return std::unexpected(verb_not_built("send")); }

}  // namespace qm::cli
