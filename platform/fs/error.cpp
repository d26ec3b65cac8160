// Rendering of file operation failures.
#include "platform/fs/error.h"

#include <fmt/core.h>

#include <system_error>

namespace qm::fs {

std::string system_error_text(int code) {
  if (code == kNotRegularFile) return "not a regular file";
  return std::generic_category().message(code);
}

std::string FsError::system_text() const { return system_error_text(code); }

std::string FsError::message() const {
  return fmt::format("cannot {} {}: {}", operation, path, system_text());
}

FsError last_error(std::string_view operation, std::string path) {
  return FsError{operation, std::move(path), errno};
}

}  // namespace qm::fs
