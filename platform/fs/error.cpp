// Rendering of file operation failures.
#include "platform/fs/error.h"

#include <string.h>

#include <fmt/core.h>

namespace qm::fs {

std::string system_error_text(int code) {
  if (code == kNotRegularFile) return "not a regular file";
  // The GNU strerror_r: the text of `code` in a buffer of the caller's (or a
  // constant string), never the shared one strerror may overwrite on another
  // thread.
  char buffer[256];
  return ::strerror_r(code, buffer, sizeof buffer);
}

std::string FsError::system_text() const { return system_error_text(code); }

std::string FsError::message() const {
  return fmt::format("cannot {} {}: {}", operation, path, system_text());
}

FsError last_error(std::string_view operation, std::string path) {
  return FsError{operation, std::move(path), errno};
}

}  // namespace qm::fs
