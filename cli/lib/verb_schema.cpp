// The body of `schema`; not built yet, so the verb refuses to run.
#include "cli/lib/verbs.h"

namespace qm::cli {

VerbResult run_schema(Schema, StdoutLock&) { return std::unexpected(verb_not_built("schema")); }

}  // namespace qm::cli
