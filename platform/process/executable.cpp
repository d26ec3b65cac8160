/*
 * Pairs `stat` with `access`, since X_OK alone would also accept a directory that may be searched.
 */
#include "platform/process/executable.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qm::process {

bool is_executable_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace qm::process
