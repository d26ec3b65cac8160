// The glob of event kinds: `*` stands for any run of characters, none
// included; every other character matches itself, case-sensitively. There
// is no other wildcard and no escape.
#pragma once

#include <string_view>

namespace qm::filter {

// Whether `pattern` matches the whole of `text`, character by character
// (Unicode scalar values). One backtrack point, no recursion: the work is
// bounded by the product of the two lengths.
bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace qm::filter
