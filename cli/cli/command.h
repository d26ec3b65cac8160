// The definition a command line is parsed against: commands with their
// sub-commands, and arguments (positionals, long options and switches) with
// their value kinds, defaults, environment fallbacks and relations.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

// How an argument's words are read.
enum class ValueKind {
  Text,      // valid UTF-8 text
  Path,      // any platform string, taken as a path
  Raw,       // any platform string, kept as the bytes given
  Switch,    // no value: true when given
  Unsigned,  // a decimal unsigned 64-bit number, optional leading '+'
  Format,    // an `OutputFormat` word
  Lang,      // a `SchemaLang` word
  Link,      // a schema link
};

// An enumerated value with its help text.
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

struct Arg {
  std::string id;          // the record field's name
  bool positional = false;
  std::string value_name;  // QUEUE, PATH, ...; empty for a switch
  ValueKind kind = ValueKind::Text;
  std::string help;
  bool multiple = false;   // a positional taking every remaining word, or a repeatable option
  bool required = false;
  std::optional<std::string> default_text;  // read through the value reader like a given value
  std::optional<std::string> env;           // the variable that stands in when the option is absent
  std::vector<std::string> conflicts_with;  // ids; a conflict holds both ways
  std::vector<std::string> requires_ids;
  std::vector<std::string> required_unless;  // required unless one of these is present

  // Builders.
  static Arg positional_arg(std::string id, std::string value_name, ValueKind kind, std::string help);
  static Arg option(std::string id, std::string value_name, ValueKind kind, std::string help);
  static Arg switch_arg(std::string id, std::string help);
  Arg& make_required() { required = true; return *this; }
  Arg& make_multiple() { multiple = true; return *this; }
  Arg& with_default(std::string text) { default_text = std::move(text); return *this; }
  Arg& with_env(std::string name) { env = std::move(name); return *this; }
  Arg& conflicts(std::vector<std::string> ids) { conflicts_with = std::move(ids); return *this; }
  Arg& requires_(std::vector<std::string> ids) { requires_ids = std::move(ids); return *this; }
  Arg& required_unless_present(std::vector<std::string> ids) { required_unless = std::move(ids); return *this; }

  // The long option's name: the id with each '_' written '-'.
  std::string long_name() const;
  // How messages and usage name it: "--format <FORMAT>", "--blocking", "<QUEUE>", "[LINK]...".
  std::string display() const;
  // The enumerated values of its kind, empty for the other kinds.
  std::span<const PossibleValue> possible_values() const;
};

struct Command {
  std::string name;
  std::string about;
  std::optional<std::string> version;  // the root's; gives it -V/--version
  std::vector<Arg> args;
  std::vector<Command> subcommands;
  bool subcommand_required = false;
  bool help_when_empty = false;           // nothing after the command shows its help as a refusal
  bool args_exclude_subcommands = false;  // once an own argument is given, no sub-command may follow

  const Arg* find_arg(std::string_view id) const;
  const Command* find_subcommand(std::string_view name) const;
};

// The enumerated values of `OutputFormat` and `SchemaLang`, in order.
std::span<const PossibleValue> output_format_values();
std::span<const PossibleValue> schema_lang_values();

}  // namespace qm::cli
