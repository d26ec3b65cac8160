// An open file: the descriptor, the path it was opened by (for messages),
// reading, writing, seeking, truncating, and whole-file locks. Descriptors are
// always opened close-on-exec and closed when the File goes away, which also
// releases its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/fs/error.h"
#include "platform/fs/metadata.h"

namespace qm::fs {

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;      // every write goes to the end
  bool create = false;      // create when missing
  bool create_new = false;  // create, failing when it exists (implies create)
  bool truncate = false;
  bool nofollow = false;    // refuse a symbolic link as the last component
  // Refuse anything but a regular file (symbolic links followed unless
  // `nofollow`) before a byte is read: a directory with EISDIR, a named pipe,
  // device or socket (and, with `nofollow`, a symbolic link) with
  // kNotRegularFile. Opening never waits for a named pipe's other end.
  bool regular = false;

  static OpenOptions reading() { return {.read = true}; }
  static OpenOptions reading_regular() { return {.read = true, .regular = true}; }
  static OpenOptions read_write() { return {.read = true, .write = true}; }
  static OpenOptions read_write_create() { return {.read = true, .write = true, .create = true}; }
  static OpenOptions write_create() { return {.write = true, .create = true}; }
  static OpenOptions write_truncate() { return {.write = true, .create = true, .truncate = true}; }
  static OpenOptions append_create() { return {.write = true, .append = true, .create = true}; }
};

enum class LockMode { Shared, Exclusive };

class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Failure: "open" with the path.
  static std::expected<File, FsError> open(std::string path, const OpenOptions& options);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Failures below carry this file's path and the word in brackets.
  std::expected<Metadata, FsError> metadata() const;  // [read]
  std::expected<std::uint64_t, FsError> size() const;  // [read]

  // Moves the offset; returns the new offset. [seek]
  std::expected<std::uint64_t, FsError> seek(std::uint64_t offset);
  std::expected<std::uint64_t, FsError> seek_end();

  // Appends everything from the current offset to the end to `out`, a large
  // file into a block of large pages (memory::large_page_capacity). [read]
  std::expected<void, FsError> read_to_end(std::string& out);
  // Reads up to `size` bytes at `offset` without moving the offset, in one
  // read of the system's, which may return fewer than asked before the end
  // of the file (Linux returns at most 2 147 479 552 bytes). [read]
  std::expected<std::size_t, FsError> read_at(std::uint64_t offset, char* buffer, std::size_t size) const;
  // The same, reading on after a short read until `size` bytes are read or a
  // read finds the end. Only for bytes no writer changes any more: two reads
  // of a range a writer cuts and rewrites in between join bytes from before
  // and after the change (see line_file.h). [read]
  std::expected<std::size_t, FsError> read_fully_at(std::uint64_t offset, char* buffer, std::size_t size) const;

  // Writes all of `bytes` at the current offset (or the end, when opened for
  // appending), retrying short writes. [write]
  std::expected<void, FsError> write_all(std::string_view bytes);
  std::expected<void, FsError> truncate(std::uint64_t length);  // [truncate]
  std::expected<void, FsError> sync();                          // [write]

  // A whole-file lock owned by this open file: it excludes other open files,
  // in this process too, and goes with `close`. `lock` waits until granted;
  // `try_lock` returns false at once when another holder is in the way. [lock]
  std::expected<void, FsError> lock(LockMode mode);
  std::expected<bool, FsError> try_lock(LockMode mode);

  void close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  FsError error(std::string_view operation) const;

  int fd_ = -1;
  std::string path_;
};

// For tests of readers that race writers: `hook`, when set, stands in for the
// system's read in every `read_at` of the process, on the reading thread. It
// is given the file, the offset and the room, fills what it will and returns
// how many bytes it read, or an errno; `read_unhooked` is the read it stands
// in for. So a test can change the file between two reads of one reader, or
// within one read, at a moment made certain rather than waited for, or cap
// what each read returns. None is set by default; set one only while no read
// is under way.
using ReadHook = std::expected<std::size_t, int> (*)(const File& file, std::uint64_t offset, char* buffer,
                                                     std::size_t size, void* context);
void set_read_hook(ReadHook hook, void* context);
std::expected<std::size_t, int> read_unhooked(const File& file, std::uint64_t offset, char* buffer, std::size_t size);

// The one write loop of the program: all of `bytes` to the descriptor `fd`,
// retrying short writes and EINTR. A write that makes no progress fails
// (EIO) rather than spin; the failure is the errno.
std::expected<void, int> write_all_fd(int fd, std::string_view bytes);

// Reads the file at `path` whole. Any failure, opening included, is "read".
std::expected<std::string, FsError> read_file(const std::string& path);

// `read_file` of a file that must be a regular file (see OpenOptions::regular).
std::expected<std::string, FsError> read_regular_file(const std::string& path);

// The one open of a file the program keeps in a directory of its own (a
// transport's, a cache's), whatever else `options` asks: a symbolic link in
// its place is refused, so a planted link can carry neither a read nor a
// write outside the directory; so is anything but a regular file, without
// waiting, since a named pipe would hold the open until someone came to its
// other end (OpenOptions::nofollow and ::regular). The directories on the
// way may be links.
std::expected<File, FsError> open_plain(std::string path, OpenOptions options);

// A file opened by `open_plain` for reading, read whole. Any failure,
// opening included, is "read".
std::expected<std::string, FsError> read_plain_file(const std::string& path);

// Reads the file at `path` whole, whatever it is (a named pipe or a process
// substitution included), but stops one byte past `limit`: more than that is
// the "read" failure with code EFBIG, so an endless source never exhausts
// memory. Any other failure, opening included, is "read".
std::expected<std::string, FsError> read_file_limited(const std::string& path, std::size_t limit);

// The same from an open descriptor, read to its end (standard input, say).
std::expected<std::string, FsError> read_descriptor_limited(int fd, std::string path, std::size_t limit);

// Creates or truncates the file at `path` and writes `bytes` to it. Any
// failure, opening included, is "write". Not atomic: see replace.h.
std::expected<void, FsError> write_file(const std::string& path, std::string_view bytes);

}  // namespace qm::fs
