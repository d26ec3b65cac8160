// The body of `schemas`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_schemas(SchemasArgs, StdoutLock&) { return std::unexpected(verb_not_built("schemas")); }

}  // namespace qm::cli
