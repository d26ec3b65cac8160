// The `schemas` verb over the schema cache: alone it lists the cache,
// `schemas clear` empties it, `schemas fetch` resolves links against their
// origins (revalidating whatever the age of a cached entry) and reports how
// each ended. It opens no bus and registers nothing.
#pragma once

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

VerbResult run_schemas(SchemasArgs args, VerbContext& context);

}  // namespace qm::cli
