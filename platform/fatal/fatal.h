// Stopping the program on a fault of the build itself: a built-in schema,
// name or table that does not hold what this build put in it. Never for
// anything a user, a file or a peer can send: those are failures as values.
#pragma once

#include <string_view>

namespace qm::fatal {

// Writes `message` and a line feed to standard error, then aborts.
[[noreturn]] void broken_build(std::string_view message);

}  // namespace qm::fatal
