// The value readers of the command line: strict unsigned numbers, the
// words of a choice, and the reading of one word under an argument's kind.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "cli/parser/command.h"
#include "cli/parser/matches.h"

namespace qm::cli {

// A decimal unsigned 64-bit number: one optional leading '+', then one or
// more ASCII digits and nothing else ("010" is 10). The error is the reason.
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view word);

// Reads `word` as the value of `arg`. The error is the parser's sentence
// (with its indented items), e.g. "invalid value 'xml' for '--format <FORMAT>'\n  [possible values: json, text]".
std::expected<ArgValue, std::string> read_value(const ArgDef& arg, std::string_view word);

// How a word the user gave is shown inside the parser's messages: its text,
// with bytes that are not UTF-8 replaced.
std::string shown_word(std::string_view word);

}  // namespace qm::cli
