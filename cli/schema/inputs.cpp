/*
 * Parses a schema id argument with `SchemaId::parse` and converts a refusal through `to_cli`.
 */
#include "cli/schema/inputs.h"

#include "cli/errors/error_table.h"
namespace qm::cli {

std::expected<schema::SchemaId, CliError> parse_schema_id_arg(std::string_view text) {
  auto id = schema::SchemaId::parse(text);
  if (!id) return std::unexpected(to_cli(id.error()));
  return std::move(*id);
}

}  // namespace qm::cli
