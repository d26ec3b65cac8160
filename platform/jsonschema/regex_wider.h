// A wider reading of a translated pattern (see regex_translate.h): what any
// match of it must hold, and a pattern for the linear-time matcher (RE2)
// that matches wherever it does. Each may prove that a subject holds no
// match, never that it holds one, so a search may turn a subject down on
// them without running backtracking.
//
// The wider pattern drops what only narrows a match: lookaround, `\b` and
// `\B` become nothing, a back reference any text, a count past a small
// bound an open one, and the conditional group the translation writes around a repeated
// back reference, `(?(N)..)` (or `(?(<name>)..)`), an optional one. A set
// whose members are all written out (a class of characters and ranges)
// stays as it is; any other (`\d`, `\p{..}`, a class holding one) keeps the
// ASCII characters PCRE2 itself finds in it, tried one by one, and takes
// every other character, since RE2's Unicode tables need not be PCRE2's.
// One lookahead keeps what it says: in a branch of the whole pattern
// (inside no group), `P(?=X)Q` with the lookahead unrepeated is written
// `PX`, its body read as consumed and what follows dropped, since wherever
// the branch matches from a start, P matches up to some point and X from
// there. So in any subject, wherever the pattern
// matches from a start, the wider one matches from that same start. Any
// syntax this reading does not know (an option setting, a verb, a
// subroutine call, `\G`, `\K`, a comment, an atomic group, a possessive
// count, any other conditional...: nothing the translation writes) leaves
// no wider reading at all: nothing is assumed of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::jsonschema {

// What a subject must be for the pattern to match in it. A positive
// lookaround's body must match in the subject, so what it needs counts,
// though it may lie outside the match; a negative one needs nothing.
struct MatchNeeds {
  bool never = false;                   // nothing matches (`(?!)`, what `[]` becomes, in every path)
  std::vector<std::string> characters;  // the subject holds each of these (UTF-8), a few at most
  // Characters (code points) every match consumes: a subject with fewer
  // holds none. Assertions, lookarounds and back references count none.
  std::size_t least_length = 0;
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
