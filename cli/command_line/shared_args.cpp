// What several verbs' definitions share: the words of `OutputFormat` and
// `SchemaLang`, the `--format` option, and the reading of a schema link.
#include <array>

#include "cli/command_line/definitions.h"

namespace qm::cli {
namespace {

constexpr std::array<PossibleValue, 2> kOutputFormats{{
    {"json", "JSON, one document (or one per line): the machine-readable contract"},
    {"text", "A deterministic rendering of the same content for a person"},
}};

constexpr std::array<PossibleValue, 4> kSchemaLangs{{
    {"json", "The registered document, byte for byte"},
    {"rust", "A Rust declaration that regenerates the document"},
    {"python", "A Python declaration (the Python SDK package renders these)"},
    {"typescript", "A TypeScript declaration (the TypeScript SDK package renders these)"},
}};

}  // namespace

std::span<const PossibleValue> output_format_values() { return kOutputFormats; }
std::span<const PossibleValue> schema_lang_values() { return kSchemaLangs; }

Arg<OutputFormat> add_format(Command& command, std::string help) {
  return command.add(
      option<OutputFormat>("format", "FORMAT", std::move(help)).values(output_format_values()).with_default("json"));
}

std::expected<std::any, ValueRefusal> read_schema_link(std::string_view word) {
  auto link = link::SchemaLink::parse(word);
  // The word is shown as links are in messages: without user information.
  if (!link) return std::unexpected(ValueRefusal{link::link_for_display(word), link.error().message()});
  return std::any(std::move(*link));
}

}  // namespace qm::cli
