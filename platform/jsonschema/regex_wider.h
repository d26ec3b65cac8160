// A wider reading of a translated pattern (see regex_translate.h): what any
// match of it must hold, and a pattern for the linear-time matcher (RE2)
// that matches wherever it does. Each may prove that a subject holds no
// match, never that it holds one, so a search may turn a subject down on
// them without running backtracking.
//
// The wider pattern drops what only narrows a match: lookaround, `\b` and
// `\B` become nothing, a back reference any text, an atomic group or a
// possessive count an ordinary one, a count past a small bound an open
// one. A set whose members are all written out (a class of characters and
// ranges) stays as it is; any other (`\d`, `\p{..}`, a class holding one)
// keeps the ASCII characters PCRE2 itself finds in it, tried one by one,
// and takes every other character, since RE2's Unicode tables need not be
// PCRE2's. So in any subject, wherever the pattern matches from a start,
// the wider one matches from that same start. Any syntax this reading does
// not know (an option setting, a verb, a subroutine call, `\G`, `\K`, a
// comment...) leaves no wider reading at all: nothing is assumed of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::jsonschema {

struct MatchNeeds {
  bool never = false;                   // nothing matches (`(?!)`, what `[]` becomes, in every path)
  std::vector<std::string> characters;  // each match holds each of these (UTF-8), a few at most
};

// What any match of the translated pattern needs; nothing when the pattern
// holds syntax this reading does not know.
std::optional<MatchNeeds> match_needs(std::string_view translated);

// The wider pattern in RE2's syntax, with every count above `largest_count`
// made open (`{n,m}` read as `{min(n, largest_count),}`); nothing when the
// pattern holds syntax this reading does not know, or matches nothing (see
// `match_needs`).
std::optional<std::string> wider_pattern(std::string_view translated, unsigned largest_count);

}  // namespace qm::jsonschema
