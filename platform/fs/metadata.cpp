// Metadata, directories, renames and removal.
#include "platform/fs/metadata.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/fs/stat.h"

namespace qm::fs {

// Wraps the POSIX calls on paths so that a failure comes back as an FsError holding the operation,
// the path and the errno. `metadata` and `remove_file` go through a process-wide hook when one is
// set and through the plain system call otherwise; either way a bare errno comes back, which they
// turn into the FsError. The conversion here copies what the given stat holds, so a symbolic link
// shows as one only if that stat did not follow it.
Metadata metadata_from_stat(const struct stat& st) {
  Metadata m;
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.modified_seconds = st.st_mtim.tv_sec;
  m.modified_nanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  m.is_directory = S_ISDIR(st.st_mode);
  m.is_regular = S_ISREG(st.st_mode);
  m.is_symbolic_link = S_ISLNK(st.st_mode);
  m.device = static_cast<std::uint64_t>(st.st_dev);
  m.inode = static_cast<std::uint64_t>(st.st_ino);
  return m;
}

namespace {

std::atomic<MetadataHook> metadata_hook{nullptr};
std::atomic<void*> metadata_hook_context{nullptr};

}  // namespace

void set_metadata_hook(MetadataHook hook, void* context) {
  // The context goes in first and the hook is released after it, so a caller that acquires the
  // hook also sees its context.
  metadata_hook_context.store(context, std::memory_order_relaxed);
  metadata_hook.store(hook, std::memory_order_release);
}

std::expected<Metadata, int> metadata_unhooked(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return metadata_from_stat(st);
}

std::expected<Metadata, FsError> metadata(const std::string& path) {
  const MetadataHook hook = metadata_hook.load(std::memory_order_acquire);
  auto found = hook ? hook(path, metadata_hook_context.load(std::memory_order_relaxed)) : metadata_unhooked(path);
  if (!found) return std::unexpected(FsError{"read", path, found.error()});
  return *found;
}

std::optional<std::size_t> name_limit(const std::string& dir) {
  errno = 0;
  long limit = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 both for "no limit" and for a failure; both give none.
  if (limit <= 0) return std::nullopt;
  return static_cast<std::size_t>(limit);
}

namespace {

// mkdir of one component; an existing directory counts as made.
int make_one(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  struct stat st;
  // EEXIST alone does not say what is there, so stat decides: a directory, or a link to one,
  // passes, and a plain file keeps EEXIST. The errno was saved above because stat can overwrite
  // it.
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

}  // namespace

std::expected<void, FsError> create_directories(const std::string& path) {
  if (path.empty()) return std::unexpected(FsError{"create", path, ENOENT});
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(FsError{"create", path, EEXIST});
  }
  // Make every prefix that ends before a "/", then the whole path.
  for (std::size_t i = 1; i < path.size(); ++i) {
    // Starting at 1 passes over a leading "/", and a run of slashes counts once: "/a//b" makes
    // "/a" at i = 2, skips i = 3, and leaves "/a//b" to make_one.
    if (path[i] != '/' || path[i - 1] == '/') continue;
    // An existing prefix, of whatever type, shows itself at the next step.
    if (::mkdir(path.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(last_error("create", path));
    }
  }
  if (int err = make_one(path); err != 0) return std::unexpected(FsError{"create", path, err});
  return {};
}

std::expected<std::vector<DirEntry>, FsError> list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());  // glibc opens it close-on-exec
  if (dir == nullptr) return std::unexpected(last_error("list", path));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared before each call
    // tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        // Taken before closedir, which can change errno.
        FsError err = last_error("list", path);
        ::closedir(dir);
        return std::unexpected(std::move(err));
      }
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems leave the type out. The stat does not follow links, to agree with DT_DIR,
    // and an entry that cannot be read is listed as no directory rather than failing the listing.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      is_dir = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(DirEntry{name, is_dir});
  }
  ::closedir(dir);
  return entries;
}

std::expected<void, FsError> rename(const std::string& from, const std::string& to) {
  // Both names must be on one file system; otherwise this fails with EXDEV, and no copy is tried.
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_error("rename onto", to));
  return {};
}

namespace {

std::atomic<RemoveHook> remove_hook{nullptr};
std::atomic<void*> remove_hook_context{nullptr};

}  // namespace

void set_remove_hook(RemoveHook hook, void* context) {
  remove_hook_context.store(context, std::memory_order_relaxed);
  remove_hook.store(hook, std::memory_order_release);
}

std::expected<void, int> remove_unhooked(const std::string& path) {
  // Removes a symbolic link itself, not its target; a path that does not exist is an error,
  // ENOENT.
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, FsError> remove_file(const std::string& path) {
  const RemoveHook hook = remove_hook.load(std::memory_order_acquire);
  auto removed = hook ? hook(path, remove_hook_context.load(std::memory_order_relaxed)) : remove_unhooked(path);
  if (!removed) return std::unexpected(FsError{"remove", path, removed.error()});
  return {};
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out;
  if (dir.empty()) return std::string(name);
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  // "a" and "b" give "a/b", "/" and "b" give "/b"; a slash that opens `name` is kept, so "a" and
  // "/b" give "a//b".
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace qm::fs
