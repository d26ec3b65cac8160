// Directories made private to their owner, and removing what a listing shows.
#pragma once

#include <expected>
#include <string>

#include "platform/fs/error.h"
#include "platform/fs/metadata.h"

namespace qm::fs {

// How the missing parents of a private directory are made.
enum class Parents {
  Usual,    // 0777 less the umask, as create_directories makes them
  Private,  // 0700, like the directory itself
};

// Creates the directory `path`, open to its owner only (0700), with every
// missing parent made as `parents` says. An existing directory (a symbolic
// link to one included) is fine and keeps its mode. Failure: "create" with
// the first path that could not be made; its code is ENOTDIR when that path
// exists and is not a directory.
std::expected<void, FsError> create_private_directory(const std::string& path, Parents parents);

// Removes the file, symbolic link (not what it names) or empty directory at
// `path`. [remove]
std::expected<void, FsError> remove_entry(const std::string& path);

// Metadata of `path` itself: a symbolic link is described, not followed. [read]
std::expected<Metadata, FsError> link_metadata(const std::string& path);

}  // namespace qm::fs
