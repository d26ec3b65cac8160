// The body of `serve`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_serve(ServeArgs, StdoutLock&) { return std::unexpected(verb_not_built("serve")); }

}  // namespace qm::cli
