// Whole-file reading of stream files.
#include "core/events/stream_read.h"

#include "core/stream/stream_file.h"
#include "platform/fs/file.h"
#include "platform/fs/line_file.h"

namespace qm::events {

std::expected<std::string, fs::FsError> read_stream_file(const std::string& path) {
  // Checked before the open, since opening a FIFO or a device can itself block or have effects.
  if (auto regular = stream::refuse_non_regular(path); !regular) return std::unexpected(std::move(regular.error()));
  auto file = fs::File::open(path, fs::OpenOptions::reading());
  if (!file) return std::unexpected(std::move(file.error()));
  // Checked again on the open file, because the path may have come to name something else between
  // the check and the open.
  if (auto regular = stream::refuse_non_regular(*file); !regular) return std::unexpected(std::move(regular.error()));
  return fs::read_lines(*file);
}

}  // namespace qm::events
