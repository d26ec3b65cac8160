// Reading a stream file whole without its writer's lock, as `events merge`
// does: only a regular file is read (a device or a FIFO is refused by name
// before any read), into a buffer sized from the file's length, never
// zero-filled first and backed by huge pages where the kernel allows; bytes a
// writer appends meanwhile are read as well.
#pragma once

#include <expected>
#include <string>

#include "platform/fs/error.h"

namespace qm::events {

// The failure's text is core/stream's stream_error_text.
std::expected<std::string, fs::FsError> read_stream_file(const std::string& path);

}  // namespace qm::events
