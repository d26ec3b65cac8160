// Private directories, removal of entries, and metadata of links.
#include "platform/fs/directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/fs/stat.h"

namespace qm::fs {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` without its last component; empty when that is all there is, or
// when only the root stands before it.
std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash));
}

// Makes `path` with `mode` once its parent is a directory, walking up only
// as far as something is missing.
std::expected<void, FsError> make_directory(const std::string& path, ::mode_t mode, ::mode_t parent_mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(FsError{"create", path, ENOTDIR});
  }
  if (std::string parent = parent_of(path); !parent.empty()) {
    if (auto made = make_directory(parent, parent_mode, parent_mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) == 0) return {};
  const int err = errno;
  // Made by someone else meanwhile: fine when it is a directory.
  if (err == EEXIST) {
    if (is_directory(path)) return {};
    return std::unexpected(FsError{"create", path, ENOTDIR});
  }
  return std::unexpected(FsError{"create", path, err});
}

}  // namespace

std::expected<void, FsError> create_private_directory(const std::string& path, Parents parents) {
  if (path.empty()) return std::unexpected(FsError{"create", path, ENOENT});
  return make_directory(path, 0700, parents == Parents::Private ? 0700 : 0777);
}

std::expected<void, FsError> remove_entry(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return {};
  // Linux refuses to unlink a directory with EISDIR.
  if (errno == EISDIR && ::rmdir(path.c_str()) == 0) return {};
  return std::unexpected(last_error("remove", path));
}

std::expected<Metadata, FsError> link_metadata(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(last_error("read", path));
  return metadata_from_stat(st);
}

}  // namespace qm::fs
