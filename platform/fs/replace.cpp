// Atomic replacement of a file's whole content.
#include "platform/fs/replace.h"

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
