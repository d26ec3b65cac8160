// The body of `reply`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_reply(ReplyArgs, StdoutLock&) { return std::unexpected(verb_not_built("reply")); }

}  // namespace qm::cli
