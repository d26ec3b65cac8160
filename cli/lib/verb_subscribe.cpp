// The body of `subscribe`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_subscribe(SubscribeArgs, StdoutLock&, StopFlag) { return std::unexpected(verb_not_built("subscribe")); }

}  // namespace qm::cli
