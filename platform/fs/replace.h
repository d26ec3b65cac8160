// Atomic file replacement: the new content goes to a staging file beside the
// target, is flushed to the disk, and is renamed over the target in one step.
// A reader sees the old or the new content; a crash never leaves an empty or
// partial file in place of a good one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/error.h"

namespace qm::fs {

// Writes `bytes` to `staging` (created anew; a symbolic link there is
// refused, a stale file of that name is removed first), syncs it, and renames
// it onto `target`. Failures: "write" with the staging path (the staging file
// is removed), "rename onto" with the target (the staging file is removed).
std::expected<void, FsError> replace_file(const std::string& target, const std::string& staging,
                                          std::string_view bytes);

// The staging name most callers use: the target's path and ".{pid}.staging".
std::string staging_path(const std::string& target);

// `replace_file` through `staging_path(target)`.
std::expected<void, FsError> replace_file(const std::string& target, std::string_view bytes);

}  // namespace qm::fs
