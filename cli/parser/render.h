// The texts the parser prints: help (a summary for -h, the full help for
// --help), usage lines, the version line, and refusals. No colour and no
// wrapping to the terminal's width, so the output is the same everywhere.
//
// A refusal reads: "error: " and a sentence (items on indented lines after
// it), optional "tip: " paragraphs, a "Usage: " paragraph, and
// "For more information, try '--help'."; paragraphs are separated by one
// empty line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/parser/command.h"

namespace qm::cli {

// The commands from the root down to the one concerned.
using CommandPath = std::span<const Command* const>;

// The names of the path joined by spaces, e.g. "tool draw".
std::string command_words(CommandPath path);

// The usage lines of the last command of the path (several for a command
// whose own arguments exclude its sub-commands), without "Usage: ".
std::string render_usage(CommandPath path);

// The help of the last command of the path; `full` is --help, else -h.
std::string render_help(CommandPath path, bool full);

// "{name} {version}\n".
std::string render_version(const Command& root);

// A refusal against the last command of the path.
std::string render_refusal(CommandPath path, std::string_view sentence, std::optional<std::string_view> tip = {});

}  // namespace qm::cli
