// The failure of a file operation: which operation, on which path, and the
// system's error number. Shown as "cannot {operation} {path}: {error text}".
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace qm::fs {

// The code of a refusal to open what is not a regular file where one is
// required; its text is "not a regular file". Never an errno value.
inline constexpr int kNotRegularFile = -1;

struct FsError {
  // A static word: "open", "read", "seek", "append to", "write", "rename onto",
  // "truncate", "create", "lock", "list", "remove". Callers may put their own
  // word in when the step means something else to them.
  std::string_view operation;
  std::string path;
  int code = 0;  // errno

  bool not_found() const { return code == ENOENT; }
  // The system's error text alone, e.g. "No such file or directory".
  std::string system_text() const;
  // "cannot {operation} {path}: {system text}".
  std::string message() const;
};

// The system's text for an errno value, e.g. "No such file or directory": the
// program's one rendering of errno, safe on any thread.
std::string system_error_text(int code);

// The error of the last failed system call, with `errno` captured now.
FsError last_error(std::string_view operation, std::string path);

}  // namespace qm::fs
