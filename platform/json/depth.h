// The nesting depth of a JSON value, to compare with the reader's limit.
#pragma once

#include "platform/json/value.h"

namespace qm::json {

// How many container levels `v` nests: 0 for a scalar, 1 for `[]`, `{}` or a
// container of scalars, one more for each level inside.
int nesting_depth(const Value& v);

}  // namespace qm::json
