/*
 * Writes a message straight to the standard error descriptor, then aborts even if that write
 * fails.
 */
#include "platform/fatal/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fs/file.h"

namespace qm::fatal {

void broken_build(std::string_view message) {
  std::string line(message);
  line += '\n';
  (void)fs::write_all_fd(STDERR_FILENO, line);
  std::abort();
}

}  // namespace qm::fatal
