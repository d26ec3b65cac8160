// The open file and whole-file reading and writing.
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/fs/stat.h"
#include "platform/memory/large_pages.h"

namespace qm::fs {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

namespace {

// Whether an open failed for what stands at the path rather than for access
// or absence: a symbolic link refused by O_NOFOLLOW (ELOOP), a named pipe
// without a reader or a socket opened without waiting (ENXIO).
bool refused_for_its_type(const FsError& failed) {
  if (failed.code != ELOOP && failed.code != ENXIO) return false;
  struct stat st;
  return ::lstat(failed.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

std::expected<File, FsError> File::open(std::string path, const OpenOptions& options) {
  int flags = O_CLOEXEC;
  bool writes = options.write || options.append;
  if (options.read && writes) flags |= O_RDWR;
  else if (writes) flags |= O_WRONLY;
  else flags |= O_RDONLY;
  if (options.append) flags |= O_APPEND;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  else if (options.create) flags |= O_CREAT;
  if (options.truncate) flags |= O_TRUNC;
  if (options.nofollow) flags |= O_NOFOLLOW;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer.
  if (options.regular) flags |= O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FsError failed = last_error("open", std::move(path));
    if (options.regular && refused_for_its_type(failed)) failed.code = kNotRegularFile;
    return std::unexpected(std::move(failed));
  }
  File file(fd, std::move(path));
  if (options.regular) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(file.error("open"));
    if (!S_ISREG(st.st_mode))
      return std::unexpected(FsError{"open", file.path_, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile});
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return std::unexpected(file.error("open"));
  }
  return file;
}

FsError File::error(std::string_view operation) const { return last_error(operation, path_); }

std::expected<Metadata, FsError> File::metadata() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return std::unexpected(error("read"));
  return metadata_from_stat(st);
}

std::expected<std::uint64_t, FsError> File::size() const {
  auto m = metadata();
  if (!m) return std::unexpected(std::move(m.error()));
  return m->size;
}

std::expected<std::uint64_t, FsError> File::seek(std::uint64_t offset) {
  off_t at = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return std::unexpected(error("seek"));
  return static_cast<std::uint64_t>(at);
}

std::expected<std::uint64_t, FsError> File::seek_end() {
  off_t at = ::lseek(fd_, 0, SEEK_END);
  if (at < 0) return std::unexpected(error("seek"));
  return static_cast<std::uint64_t>(at);
}

std::expected<void, FsError> File::read_to_end(std::string& out) {
  // Size the buffer from what is left, then keep reading: the file may grow.
  // A little room beyond lets a caller that edits the text in place add to
  // it without moving it.
  struct stat st;
  std::size_t chunk = 64 * 1024;
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0 && st.st_size > at) chunk = static_cast<std::size_t>(st.st_size - at) + 4096;
  }
  // A large file (a long queue's projection) goes into a block mapped from
  // one large page to another, so that every page it reaches can be large.
  out.reserve(memory::large_page_capacity(out.size() + chunk));
  for (;;) {
    const std::size_t old = out.size();
    ssize_t n = 0;
    int read_error = 0;
    // The read fills the room itself, so it is not cleared first.
    out.resize_and_overwrite(old + chunk, [&](char* data, std::size_t) {
      // The room is not touched yet: a large file goes into large pages.
      memory::prefer_large_pages(data + old, chunk);
      n = ::read(fd_, data + old, chunk);
      if (n < 0) read_error = errno;
      return old + static_cast<std::size_t>(n > 0 ? n : 0);
    });
    if (n < 0) {
      if (read_error == EINTR) continue;
      errno = read_error;
      return std::unexpected(error("read"));
    }
    if (n == 0) return {};
    if (static_cast<std::size_t>(n) < chunk) {
      // Most likely the end: look with a small buffer of our own rather than
      // growing the text for a read that brings nothing.
      char probe[4096];
      ssize_t m = 0;
      do {
        m = ::read(fd_, probe, sizeof probe);
      } while (m < 0 && errno == EINTR);
      if (m < 0) return std::unexpected(error("read"));
      if (m == 0) return {};
      out.append(probe, static_cast<std::size_t>(m));
    }
    chunk = 64 * 1024;
  }
}

namespace {

std::atomic<ReadHook> read_hook{nullptr};
std::atomic<void*> read_hook_context{nullptr};

}  // namespace

void set_read_hook(ReadHook hook, void* context) {
  read_hook_context.store(context, std::memory_order_relaxed);
  read_hook.store(hook, std::memory_order_release);
}

std::expected<std::size_t, int> read_unhooked(const File& file, std::uint64_t offset, char* buffer,
                                              std::size_t size) {
  for (;;) {
    const ssize_t n = ::pread(file.fd(), buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<std::size_t, FsError> File::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
  const ReadHook hook = read_hook.load(std::memory_order_acquire);
  auto got = hook ? hook(*this, offset, buffer, size, read_hook_context.load(std::memory_order_relaxed))
                  : read_unhooked(*this, offset, buffer, size);
  if (!got) return std::unexpected(FsError{"read", path_, got.error()});
  return *got;
}

std::expected<std::size_t, FsError> File::read_fully_at(std::uint64_t offset, char* buffer, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    auto got = read_at(offset + done, buffer + done, size - done);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

std::expected<void, int> write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return std::unexpected(EIO);  // no progress: report it rather than spin
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, FsError> File::write_all(std::string_view bytes) {
  auto written = write_all_fd(fd_, bytes);
  if (!written) return std::unexpected(FsError{"write", path_, written.error()});
  return {};
}

std::expected<void, FsError> File::truncate(std::uint64_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(error("truncate"));
  return {};
}

std::expected<void, FsError> File::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(error("write"));
  return {};
}

// flock locks belong to the open file description, so they exclude a second
// open of the same file in this process as well.
std::expected<void, FsError> File::lock(LockMode mode) {
  int op = mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH;
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(error("lock"));
  return {};
}

std::expected<bool, FsError> File::try_lock(LockMode mode) {
  int op = (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = ::flock(fd_, op);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return std::unexpected(error("lock"));
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);  // the descriptor is gone even when close reports an error
    fd_ = -1;
  }
}

namespace {

std::expected<std::string, FsError> read_whole(std::expected<File, FsError> file, const std::string& path) {
  if (!file) return std::unexpected(FsError{"read", path, file.error().code});
  std::string out;
  if (auto r = file->read_to_end(out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace

std::expected<std::string, FsError> read_file(const std::string& path) {
  return read_whole(File::open(path, OpenOptions::reading()), path);
}

std::expected<std::string, FsError> read_regular_file(const std::string& path) {
  return read_whole(File::open(path, OpenOptions::reading_regular()), path);
}

std::expected<File, FsError> open_plain(std::string path, OpenOptions options) {
  options.nofollow = true;
  options.regular = true;
  return File::open(std::move(path), options);
}

std::expected<std::string, FsError> read_plain_file(const std::string& path) {
  return read_whole(open_plain(path, OpenOptions::reading()), path);
}

std::expected<std::string, FsError> read_file_limited(const std::string& path, std::size_t limit) {
  auto file = File::open(path, OpenOptions::reading());
  if (!file) return std::unexpected(FsError{"read", path, file.error().code});
  return read_descriptor_limited(file->fd(), path, limit);
}

std::expected<std::string, FsError> read_descriptor_limited(int fd, std::string path, std::size_t limit) {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error("read", std::move(path)));
    }
    if (n == 0) return out;
    if (static_cast<std::size_t>(n) > limit - out.size())
      return std::unexpected(FsError{"read", std::move(path), EFBIG});
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::expected<void, FsError> write_file(const std::string& path, std::string_view bytes) {
  auto file = File::open(path, OpenOptions::write_truncate());
  if (!file) return std::unexpected(FsError{"write", path, file.error().code});
  return file->write_all(bytes);
}

}  // namespace qm::fs
