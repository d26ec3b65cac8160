// Reading a stream file whole without its writer's lock, as `events merge`
// does: only a regular file is read (a device or a FIFO is refused by name
// before any read), sized from the file's length into one buffer that is
// never zero-filled first and is backed by large pages where the system
// allows; bytes a writer appends meanwhile are read as well. Every line up to
// the last line feed is one a writer wrote, whatever a writer that repairs a
// torn tail does meanwhile (platform/fs/line_file.h); the bytes after it are
// the torn tail as the read found it.
#pragma once

#include <expected>
#include <string>

#include "platform/fs/error.h"

namespace qm::events {

// The failure's text is core/stream's stream_error_text.
std::expected<std::string, fs::FsError> read_stream_file(const std::string& path);

}  // namespace qm::events
