// What the text of a translated pattern (see regex_translate.h) tells of it
// by itself, for the checks the matcher makes of what PCRE2 works out.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qm::jsonschema {

// Skips a counted quantifier `{n}`, `{n,}` or `{n,m}` at `i` (which holds
// '{'); false, not moving, when none stands there (the brace is literal).
bool skip_counted_quantifier(std::string_view t, std::size_t& i);

// What `min_length` answers for a pattern nothing can match.
inline constexpr std::size_t kNeverMatches = std::numeric_limits<std::size_t>::max();

// A lower bound on the characters a match of the translated pattern spans,
// or kNeverMatches where nothing can match (`(?!)`, what `[]` becomes, in
// every path).
std::size_t min_length(std::string_view translated);

// The characters a translated pattern names, in order, each once, and at
// most `limit` of them. A set (a class, `\d`, `\p{..}`) names one of its
// members, and a class the characters it holds; counts and group syntax name
// none.
std::vector<std::string> named_characters(std::string_view t, std::size_t limit);

}  // namespace qm::jsonschema
