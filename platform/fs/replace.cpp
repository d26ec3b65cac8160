// Atomic replacement of a file's whole content.
#include "platform/fs/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/staging.h"

namespace qm::fs {

namespace {

std::expected<File, FsError> create_staging(const std::string& staging) {
  OpenOptions options{.write = true, .create_new = true, .nofollow = true};
  auto file = File::open(staging, options);
  if (!file && file.error().code == EEXIST) {
    // Left by an earlier run that died between writing and renaming (a
    // process id can come round again): it is ours by name.
    ::unlink(staging.c_str());
    file = File::open(staging, options);
  }
  return file;
}

// Puts `staging` in place of a regular file `target` by exchanging the two
// names in one step and removing the old content from the staging name.
// Renaming onto an existing file can make the file system write the new
// content out before it returns, which is the flush a cache skips; an
// exchange does not. False when the target is not a regular file or the file
// system cannot exchange: the caller renames.
bool exchange_into_place(const std::string& staging, const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) return false;
  // The replacement stands; an old content left under the staging name is
  // removed by the next replacement that stages there.
  ::unlink(staging.c_str());
  return true;
}

}  // namespace

std::expected<void, FsError> replace_file(const std::string& target, const std::string& staging,
                                          std::string_view bytes, Flush flush) {
  auto file = create_staging(staging);
  if (!file) return std::unexpected(FsError{"write", staging, file.error().code});
  auto written = file->write_all(bytes);
  if (written && flush == Flush::ToDisk) written = file->sync();
  file->close();
  if (!written) {
    ::unlink(staging.c_str());
    return std::unexpected(written.error());
  }
  if (flush == Flush::Skip && exchange_into_place(staging, target)) return {};
  if (auto renamed = rename(staging, target); !renamed) {
    ::unlink(staging.c_str());
    return std::unexpected(renamed.error());
  }
  return {};
}

std::string staging_path(const std::string& target) { return staging_name(target, ".staging"); }

std::expected<void, FsError> replace_file(const std::string& target, std::string_view bytes) {
  return replace_file(target, staging_path(target), bytes);
}

}  // namespace qm::fs
