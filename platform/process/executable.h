// Whether a path names a program this process could start.
#pragma once

#include <string>

namespace qm::process {

// A regular file (symbolic links followed) that this process may execute:
// what `find_program` takes from a PATH directory.
bool is_executable_file(const std::string& path);

}  // namespace qm::process
