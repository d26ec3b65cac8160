// The body of `validate`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_validate(ValidateArgs, StdoutLock&) { return std::unexpected(verb_not_built("validate")); }

}  // namespace qm::cli
