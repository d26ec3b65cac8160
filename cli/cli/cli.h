// The `quillmere` command: its definition (the fourteen verbs in table
// order), and the step that turns the program's argument words into the
// typed `Cli`.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/cli/args.h"
#include "cli/cli/command.h"
#include "cli/cli/definitions.h"
#include "cli/cli/matches.h"
#include "cli/cli/parser.h"

namespace qm::cli {

// The version `--version` prints: the project's, set in the top CMakeLists.txt.
inline constexpr const char* kVersion = QM_VERSION;

// The whole definition of the root command with every verb.
Command cli_command();

// Adds the fourteen verbs, in table order, to the root under construction.
Command build_verb_table(Command root);

// The `Cli` of a successful parse of the whole command line.
Extracted<Cli> parse_command_line(Matches matches);

// The word of the verb `verb` holds, as the verb table names it.
std::string_view verb_name(const Verb& verb);

// Parses `words` (the arguments after the program's name) and extracts the
// `Cli`; an extraction failure is rendered against a fresh definition the
// way the parser renders its own refusals.
std::expected<Cli, ParseError> parse_arguments(std::span<const std::string> words, const EnvLookup& env);

}  // namespace qm::cli
