// How PCRE2 reads every translated pattern (see regex_translate.h): in UTF
// mode, `$` only at the very end, no `\C`, and a back reference to a group
// that has not taken part matching the empty string, as in ECMA-262. Shared
// by the matcher and by what works out facts of a pattern through PCRE2, so
// that both read it alike.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>

namespace qm::jsonschema {

inline constexpr std::uint32_t kPatternOptions =
    PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | PCRE2_MATCH_UNSET_BACKREF;

}  // namespace qm::jsonschema
