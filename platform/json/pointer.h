// JSON Pointer (RFC 6901): lookup, and the escaped form of one token.
#pragma once

#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace qm::json {

// The token with `~` written `~0` and `/` written `~1`.
std::string escape_pointer_token(std::string_view token);

// Appends "/" and the escaped token to `pointer`.
void append_pointer_token(std::string& pointer, std::string_view token);

// The value `pointer` names in `root` ("" names the root), or nullptr when the
// pointer is malformed or names nothing. Array indexes are decimal without
// leading zeros.
const Value* resolve_pointer(const Value& root, std::string_view pointer);

}  // namespace qm::json
