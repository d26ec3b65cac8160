// The rule of event kinds: lowercase ASCII words joined by single hyphens.
#pragma once

#include <string_view>

namespace qm::stream {

// Whether every `-`-separated piece of `text` is a non-empty run of a-z and 0-9.
bool is_kebab_case(std::string_view text);

}  // namespace qm::stream
