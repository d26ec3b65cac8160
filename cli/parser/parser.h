// Parsing the program's argument words against a command definition:
// sub-commands, positionals, long options (`--opt value` or `--opt=value`),
// switches, the help flags, the version flag and the `help` verb, then
// environment fallbacks, conflicts, requirements and defaults.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cli/parser/command.h"
#include "cli/parser/matches.h"

namespace qm::cli {

// What kind of refusal (or display) the parser answers with.
enum class ErrorKind {
  DisplayHelp,            // -h, --help or the `help` verb: printed on stdout, status 0
  DisplayVersion,         // -V or --version: printed on stdout, status 0
  DisplayHelpOnMissing,   // help shown as a refusal when a command needing more was given nothing
  MissingSubcommand,
  InvalidSubcommand,
  MissingRequiredArgument,
  InvalidValue,
  UnknownArgument,
  ArgumentConflict,
};

struct ParseError {
  ErrorKind kind;
  std::string text;  // exactly what is printed, ending with a line feed

  // Help or version asked for: printed on standard output, status 0.
  bool is_display() const { return kind == ErrorKind::DisplayHelp || kind == ErrorKind::DisplayVersion; }
  int exit_status() const { return is_display() ? 0 : 2; }
};

// Reads an environment variable; nothing when it is unset. The program
// hands in its `Env`'s, tests a map.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Parses `words` (the arguments after the program's name) against `root`.
// An environment variable that is set but empty stands in for nothing.
std::expected<Matches, ParseError> parse_words(const Command& root, std::span<const std::string> words,
                                               const EnvLookup& env);

}  // namespace qm::cli
