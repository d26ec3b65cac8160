// The body of `inbox`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_inbox(Inbox, StdoutLock&) { return std::unexpected(verb_not_built("inbox")); }

}  // namespace qm::cli
