// Rewrites an ECMA-262 regular expression (the dialect of JSON Schema's
// `pattern`) into PCRE2 syntax with the same meaning, for PCRE2 compiled in
// UTF mode without Unicode classes (so that \d, \w and \b stay ASCII, as in
// ECMA-262) and with `$` matching only at the very end.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::jsonschema {

// The PCRE2 pattern, or why the ECMA-262 pattern cannot be read.
std::expected<std::string, std::string> translate_ecma_regex(std::string_view pattern);

}  // namespace qm::jsonschema
