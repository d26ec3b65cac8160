// A stream file under its writer's lock: opening it locked, and repairing a
// torn last line while counting the complete ones.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/env/env.h"
#include "platform/fs/error.h"
#include "platform/fs/file.h"

namespace qm::stream {

// The code an FsError carries when a stream file is not a regular file (a
// device, a FIFO, a directory...): such a file has no end to count to, or
// blocks on opening. Negative, so it never collides with an errno value.
inline constexpr int kNotRegularFile = -1;

// The error's text: "not a regular file" for kNotRegularFile, otherwise the
// system's text.
std::string stream_error_text(const fs::FsError& error);

// Refuses `path` with kNotRegularFile ("open") when it exists and is not a
// regular file; a missing path passes. Looks before any open, since opening
// a FIFO for reading waits for a writer.
std::expected<void, fs::FsError> refuse_non_regular(const std::string& path);

// Refuses an open file that is not a regular file, as above.
std::expected<void, fs::FsError> refuse_non_regular(const fs::File& file);

// Opens `path` for reading and writing (created empty when missing, never
// truncated, not in append mode; refused before opening when it names
// something other than a regular file) and takes its exclusive whole-file lock,
// waiting without limit. Closing the file releases the lock.
std::expected<fs::File, fs::FsError> open_locked_stream(const std::string& path);

// Counts the file's line feeds (its complete lines, blank ones included).
// Bytes after the last line feed are a torn record: the file is cut back to
// just after that line feed and "quillmere: healed a torn record of {} bytes
// at byte {} of {}" goes to the standard error of `env`. Leaves the file
// positioned at its end. Call only while holding the lock.
std::expected<std::uint64_t, fs::FsError> heal_stream_tail(fs::File& file, const std::string& path, Env& env);

}  // namespace qm::stream
