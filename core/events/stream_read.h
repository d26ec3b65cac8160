// Reading a stream file whole without its writer's lock, as `events merge`
// does: only a regular file is read (a device or a FIFO is refused by name
// before any read), by the file system's whole-file read, which sizes its
// buffer from the file's length, never zero-fills it first and backs it with
// large pages where the system allows; bytes a writer appends meanwhile are
// read as well.
#pragma once

#include <expected>
#include <string>

#include "platform/fs/error.h"

namespace qm::events {

// The failure's text is core/stream's stream_error_text.
std::expected<std::string, fs::FsError> read_stream_file(const std::string& path);

}  // namespace qm::events
