// Building and naming arguments and commands.
#include "cli/cli/command.h"

#include <array>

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

Arg Arg::positional_arg(std::string id, std::string value_name, ValueKind kind, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.positional = true;
  a.value_name = std::move(value_name);
  a.kind = kind;
  a.help = std::move(help);
  return a;
}

Arg Arg::option(std::string id, std::string value_name, ValueKind kind, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.kind = kind;
  a.help = std::move(help);
  return a;
}

Arg Arg::switch_arg(std::string id, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.kind = ValueKind::Switch;
  a.help = std::move(help);
  return a;
}

std::string Arg::long_name() const {
  std::string name = id;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

std::string Arg::display() const {
  if (positional) {
    std::string out = (required ? "<" : "[") + value_name + (required ? ">" : "]");
    if (multiple) out += "...";
    return out;
  }
  std::string out = "--" + long_name();
  if (kind != ValueKind::Switch) out += " <" + value_name + ">";
  return out;
}

std::span<const PossibleValue> Arg::possible_values() const {
  if (kind == ValueKind::Format) return kOutputFormats;
  if (kind == ValueKind::Lang) return kSchemaLangs;
  return {};
}

const Arg* Command::find_arg(std::string_view id) const {
  for (const Arg& a : args)
    if (a.id == id) return &a;
  return nullptr;
}

const Command* Command::find_subcommand(std::string_view wanted) const {
  for (const Command& c : subcommands)
    if (c.name == wanted) return &c;
  return nullptr;
}

}  // namespace qm::cli
