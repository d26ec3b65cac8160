// The body of `ask`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_ask(AskArgs, StdoutLock&) { return std::unexpected(verb_not_built("ask")); }

}  // namespace qm::cli
