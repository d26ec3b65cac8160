// The four `schema` sub-verbs: list, check, gen and register.
#pragma once

#include <expected>

#include "cli/command_line/args.h"
#include "cli/verb/verb.h"

namespace qm::cli {

std::expected<void, CliError> schema_list(const SchemaList& args, StdoutLock& out);
std::expected<void, CliError> schema_check(const SchemaCheck& args, Env& env);
std::expected<void, CliError> schema_gen(const SchemaGen& args, StdoutLock& out);
std::expected<void, CliError> schema_register(const SchemaRegister& args, Env& env);

// The `schema` verb: its sub-verb.
VerbResult run_schema(Schema args, VerbContext& context);

}  // namespace qm::cli
