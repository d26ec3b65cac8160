// The predicate of `subscribe --until`: inline text when it starts with `{`
// after white space, else the path of a file; read by the YAML reader (which
// also reads JSON) and parsed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/predicate/predicate.h"

namespace qm::predicate {

std::expected<Predicate, std::string> read_predicate(std::string_view text);

}  // namespace qm::predicate
