// The `quillmere` command: its definition (the fourteen verbs in table
// order, each with the extraction of its record), and the step that turns
// the program's argument words into the typed `Cli`.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "cli/command_line/args.h"
#include "cli/parser/command.h"
#include "cli/parser/extract.h"
#include "cli/parser/matches.h"
#include "cli/parser/parser.h"

namespace qm::cli {

// The root command with every verb, and the extraction of each verb's record.
struct Definition {
  Command root;
  Subcommands<Verb> verbs;
};

// The whole definition.
Definition cli_definition();

// Adds the fourteen verbs, in table order, to the root under construction.
Subcommands<Verb> build_verb_table(Command& root);

// The `Cli` of a successful parse of the whole command line against `definition`.
Extracted<Cli> parse_command_line(const Definition& definition, Matches matches);

// Parses `words` (the arguments after the program's name) and extracts the
// `Cli`; an extraction failure is rendered the way the parser renders its
// own refusals.
std::expected<Cli, ParseError> parse_arguments(std::span<const std::string> words, const EnvLookup& env);

}  // namespace qm::cli
