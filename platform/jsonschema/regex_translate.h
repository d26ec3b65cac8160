// Rewrites an ECMA-262 regular expression (the dialect of JSON Schema's
// `pattern`) into PCRE2 syntax with the same meaning, for PCRE2 compiled in
// UTF mode without Unicode classes (so that \d, \w and \b stay ASCII, as in
// ECMA-262) and with `$` matching only at the very end. PCRE2 reads only
// what this writes: syntax that no reading of ECMA-262 accepts (a
// possessive count, a count after an assertion, `(?` groups other than
// ECMA-262's, `(*` verbs) is refused here, and what ECMA-262 without the u
// flag reads as a literal (`\K`, `\G`, `\Q`, `\@`, a lone `{`) is written
// as that literal. Unicode property escapes and `\u{...}` are read as with
// the u flag.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::jsonschema {

// The PCRE2 pattern, or why the ECMA-262 pattern cannot be read.
std::expected<std::string, std::string> translate_ecma_regex(std::string_view pattern);

}  // namespace qm::jsonschema
