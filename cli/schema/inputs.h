// The schema id a `schema` verb takes as an argument, as a typed value.
#pragma once

#include <expected>
#include <string_view>

#include "cli/verb/cli_error.h"
#include "core/schema/schema_id.h"

namespace qm::cli {

// A refused id fails with its parse error, class 1.
std::expected<schema::SchemaId, CliError> parse_schema_id_arg(std::string_view text);

}  // namespace qm::cli
