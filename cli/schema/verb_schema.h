// The four `schema` sub-verbs: list, check, gen and register.
#pragma once

#include <expected>

#include "cli/cli/args.h"
#include "cli/lib/errors.h"
#include "cli/lib/output.h"

namespace qm::cli {

std::expected<void, CliError> schema_list(const SchemaList& args, StdoutLock& out);
std::expected<void, CliError> schema_check(const SchemaCheck& args);
std::expected<void, CliError> schema_gen(const SchemaGen& args, StdoutLock& out);
std::expected<void, CliError> schema_register(const SchemaRegister& args);

}  // namespace qm::cli
