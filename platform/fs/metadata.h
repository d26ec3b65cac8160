// File metadata and the directory-level operations: create, list, rename,
// remove.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/error.h"

namespace qm::fs {

struct Metadata {
  std::uint64_t size = 0;
  // Modification time since 1970-01-01T00:00:00 UTC; negative before it.
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanos = 0;
  bool is_directory = false;
  bool is_regular = false;
  bool is_symbolic_link = false;  // only where links are not followed (link_metadata)
  // Which file it is: the same two numbers for as long as it exists.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Metadata of `path`, following symbolic links. [read]
std::expected<Metadata, FsError> metadata(const std::string& path);

// For tests of what a caller does when the metadata of a path cannot be
// read: `hook`, when set, stands in for the system's stat in every
// `metadata` of the process. It is given the path and returns its metadata
// or an errno; `metadata_unhooked` is the stat it stands in for, so a hook
// can fail one path and let the rest through. None is set by default; set
// one only while no `metadata` call is under way.
using MetadataHook = std::expected<Metadata, int> (*)(const std::string& path, void* context);
void set_metadata_hook(MetadataHook hook, void* context);
std::expected<Metadata, int> metadata_unhooked(const std::string& path);

// The longest file name, in bytes, that the file system holding the
// directory `dir` takes; none when it sets no limit or cannot say.
std::optional<std::size_t> name_limit(const std::string& dir);

// Creates `path` and every missing parent; an existing directory is fine.
// [create, with `path` itself]
std::expected<void, FsError> create_directories(const std::string& path);

struct DirEntry {
  std::string name;
  bool is_directory = false;  // as the listing says; a symbolic link is not one
};

// The entries of a directory, without "." and "..", in no particular order. [list]
std::expected<std::vector<DirEntry>, FsError> list_directory(const std::string& path);

// Renames `from` onto `to`, replacing `to` in one step. [rename onto, with `to`]
std::expected<void, FsError> rename(const std::string& from, const std::string& to);

// [remove]
std::expected<void, FsError> remove_file(const std::string& path);

// For tests of what a caller does when a removal fails: `hook`, when set,
// stands in for the system's unlink in every `remove_file` of the process. It
// is given the path and returns nothing or an errno; `remove_unhooked` is the
// unlink it stands in for, so a hook can fail one path and let the rest
// through. None is set by default; set one only while no removal is under way.
using RemoveHook = std::expected<void, int> (*)(const std::string& path, void* context);
void set_remove_hook(RemoveHook hook, void* context);
std::expected<void, int> remove_unhooked(const std::string& path);

// `dir` and `name` joined by "/" (just `name` when `dir` is empty).
std::string join(std::string_view dir, std::string_view name);

// The process id, for names that keep processes apart.
long process_id();

}  // namespace qm::fs
