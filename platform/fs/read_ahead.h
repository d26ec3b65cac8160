// Reading a file's consecutive pieces on a thread of its own, a few pieces
// ahead of the caller, so that the system's copy of the next pieces overlaps
// the caller's handling of the one it holds.
//
// A ReadAhead reads the open `file` from `offset` on, each piece (up to
// `piece` bytes) at the offset where the one before ended, into a ring of
// `depth` buffers, and `next()` hands the pieces out in that order. Each read
// goes to the end of the file as it is when that read is made: a piece is
// shorter than `piece` only where its read met that end, and the first read
// that finds nothing more is the end, an empty piece. A failed read is handed
// out as its error after every piece read before it. Nothing is read after
// the end or a failure; `next()` then returns the same again.
//
// A piece stays valid and unchanged until the next call to `next()` or the
// reader's destruction. Destruction stops the thread and waits for it (for
// at most the one read under way), so the caller may stop at any piece. The
// file must stay open while the reader lives.
//
// When no thread can be started, `next()` reads each piece itself, on the
// caller's thread, with the same results. A reader is used from one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/fs/error.h"
#include "platform/fs/file.h"

namespace qm::fs {

class ReadAhead {
 public:
  struct Options {
    std::size_t piece = 256 * 1024;  // at least 1
    // Buffers in the ring, at least 2. Eight of the default size make one
    // large page (see platform/memory), which costs one fault.
    std::size_t depth = 8;
  };

  ReadAhead(const File& file, std::uint64_t offset, Options options);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece; empty at the end. Failure: "read" with the file's path.
  std::expected<std::string_view, FsError> next();

  // Whether the pieces are read on a thread of their own.
  bool threaded() const { return thread_.joinable(); }

 private:
  // What one read left in a buffer of the ring.
  struct Read {
    std::size_t size = 0;
    int error = 0;  // errno of a failed read, else 0
  };

  struct FreeRing {
    void operator()(char* ring) const;
    std::size_t size;
  };

  // The pieces from the n-th on that a waiting caller is woken for: the
  // first alone, so that the caller starts as soon as it can.
  std::uint64_t wanted(std::uint64_t n) const { return n == 0 ? 1 : resume_; }

  void run_reader();
  char* buffer(std::uint64_t n) const { return ring_.get() + (n % depth_) * piece_; }
  std::expected<std::string_view, FsError> hand_out(std::uint64_t n, Read read);

  const File& file_;
  const std::size_t piece_;
  const std::size_t depth_;
  // A reader that found every buffer full waits until this many are free, and
  // a caller that found none read waits until this many are read (or the
  // last), so that each is woken once for several pieces rather than for each.
  const std::size_t resume_;
  std::unique_ptr<char[], FreeRing> ring_;
  std::unique_ptr<Read[]> reads_;
  std::uint64_t offset_;  // of the next read; the reader's own while it runs

  std::mutex mutex_;
  std::condition_variable filled_;  // a read was finished
  std::condition_variable freed_;   // buffers were given back, or the caller stops
  std::uint64_t finished_ = 0;      // reads finished, the last maybe the end or a failure
  std::uint64_t released_ = 0;      // pieces the caller has given back
  bool stopping_ = false;
  bool reader_done_ = false;  // the last read, the end or a failure, is finished
  bool reader_waits_ = false;
  bool caller_waits_ = false;

  std::uint64_t handed_ = 0;  // pieces handed out so far; the caller's alone
  bool over_ = false;         // the end or a failure was handed out
  std::thread thread_;
};

}  // namespace qm::fs
