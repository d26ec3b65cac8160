// Rewrites an ECMA-262 regular expression (the dialect of JSON Schema's
// `pattern`) into PCRE2 syntax with the same meaning, for PCRE2 compiled in
// UTF mode without Unicode classes (so that \d, \w and \b stay ASCII, as in
// ECMA-262) and with `$` matching only at the very end. PCRE2 reads only
// what this writes: syntax that no reading of ECMA-262 accepts (a
// possessive count, a count after an assertion, `(?` groups other than
// ECMA-262's, `(*` verbs) is refused here, and what ECMA-262 without the u
// flag reads as a literal (`\K`, `\G`, `\Q`, `\@`, a lone `{`, an octal
// escape, a `-` beside a set in a class) is written as that literal. Unicode
// property escapes, `\u{...}` and `\k<name>` are read as with the u flag.
// Group names are read by ECMA-262's rule and never reach PCRE2: a named
// group is written as a plain one and every back reference as `\g{N}`.
// Counts past PCRE2's largest (65535) are written as counts of blocks of
// it, up to ten million on a character, a set or a back reference; a group
// counted past 65535, or any count past ten million, is refused. A count on
// a lookahead is written as once, optionally or never, which it means.
// The pattern is read in time in proportion to its length.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::jsonschema {

// The PCRE2 pattern, or why the ECMA-262 pattern cannot be read.
std::expected<std::string, std::string> translate_ecma_regex(std::string_view pattern);

}  // namespace qm::jsonschema
