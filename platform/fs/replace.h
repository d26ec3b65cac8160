// Atomic file replacement: the new content goes to a staging file beside the
// target, is flushed to the disk, and is renamed over the target in one step.
// A reader sees the old or the new content; a crash never leaves an empty or
// partial file in place of a good one.
//
// A file that is only a cache of what lives elsewhere may skip the flush:
// readers still see the old or the new content, but after a crash of the
// machine (not of a process) it may be found empty or partial, and its reader
// must then rebuild it. Such a replacement exchanges the staging file with an
// existing target rather than renaming over it, since a rename over a file
// makes some file systems write the new content out at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/error.h"

namespace qm::fs {

// Whether a replacement waits for the new content to reach the disk before it
// renames it into place.
enum class Flush { ToDisk, Skip };

// Writes `bytes` to `staging` (created anew; a symbolic link there is
// refused, a stale file of that name is removed first), syncs it unless
// `flush` skips that, and renames it onto `target`. Failures: "write" with
// the staging path (the staging file is removed), "rename onto" with the
// target (the staging file is removed).
std::expected<void, FsError> replace_file(const std::string& target, const std::string& staging,
                                          std::string_view bytes, Flush flush = Flush::ToDisk);

// The staging name most callers use: the target's path and ".{pid}.staging".
std::string staging_path(const std::string& target);

// `replace_file` through `staging_path(target)`.
std::expected<void, FsError> replace_file(const std::string& target, std::string_view bytes);

}  // namespace qm::fs
