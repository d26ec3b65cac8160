// Reading a file's consecutive pieces on threads of their own, a few pieces
// ahead of the caller, so that the system's copy of the next pieces overlaps
// the caller's handling of the one it holds.
//
// A ReadAhead reads the open `file` from `offset` on, each piece (up to
// `piece` bytes) at the offset where the one before ended, into a ring of
// `depth` buffers, and `next()` hands the pieces out in that order. Each read
// goes to the end of the file as it is when that read is made, or to `end`
// when that comes first: a piece is shorter than `piece` only where its read
// met that end, and the first read that finds nothing more is the end, an
// empty piece. A failed read is handed
// out as its error after every piece read before it. Nothing is read after
// the end or a failure; `next()` then returns the same again.
//
// With two `readers`, two threads read alternate pieces, each at the offset
// the pieces before it give when every one of them is full, so that two
// copies run at once. A short piece ends that: what was read after it is
// dropped (the file may have grown in between), and the caller reads on by
// itself from where the short piece ended.
//
// A piece stays valid and unchanged until the next call to `next()` or the
// reader's destruction. Destruction stops the threads and waits for them (for
// at most the one read each has under way), so the caller may stop at any
// piece. The file must stay open while the reader lives.
//
// When no thread can be started, `next()` reads each piece itself, on the
// caller's thread, with the same results; when only one can, it reads alone.
// A reader is used from one thread.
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
  static constexpr std::size_t kMaxReaders = 2;

  struct Options {
    std::size_t piece = 256 * 1024;  // at least 1
    // Buffers in the ring, at least 2. Eight of the default size make one
    // large page (see platform/memory), which costs one fault.
    std::size_t depth = 8;
    // Threads that read, 1 or 2 (more count as 2).
    std::size_t readers = 1;
    // The offset no read goes past.
    std::uint64_t end = UINT64_MAX;
  };

  ReadAhead(const File& file, std::uint64_t offset, Options options);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece; empty at the end. Failure: "read" with the file's path.
  std::expected<std::string_view, FsError> next();

  // How many threads were started to read the pieces: 0 when `next()` reads
  // them itself.
  std::size_t readers() const { return readers_; }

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
  // Whether a read is the last the threads hand out: the end, a failure, or,
  // with two readers, a short piece (what follows it was read at an offset
  // that assumed it full).
  bool ends(Read read) const { return read.error != 0 || read.size == 0 || (readers_ > 1 && read.size < piece_); }

  void run_reader(std::size_t first);
  char* buffer(std::uint64_t n) const { return ring_.get() + (n % depth_) * piece_; }
  Read read_at(std::uint64_t offset, char* into) const;
  std::expected<std::string_view, FsError> hand_out(const char* data, Read read);

  const File& file_;
  const std::size_t piece_;
  const std::size_t depth_;
  // A reader that found its buffer full waits until this many are free, and
  // a caller that found none read waits until this many are read (or the
  // last), so that each is woken once for several pieces rather than for each.
  const std::size_t resume_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  std::unique_ptr<char[], FreeRing> ring_;
  std::unique_ptr<Read[]> reads_;
  // 1 + the number of the piece whose read is finished in each buffer, 0
  // before the first: reads finish out of order.
  std::unique_ptr<std::uint64_t[]> read_in_;
  std::size_t readers_ = 0;  // set before any thread reads, then constant

  std::mutex mutex_;
  std::condition_variable filled_;                // a read was finished
  std::condition_variable freed_[kMaxReaders];    // buffers were given back, or the caller stops
  std::uint64_t finished_ = 0;  // pieces read in order, the last maybe the one that ends
  std::uint64_t released_ = 0;  // pieces the caller has given back
  std::uint64_t limit_ = UINT64_MAX;  // the first piece known to end; none after it is read
  bool stopping_ = false;
  bool reader_done_ = false;  // the piece that ends, finished_ - 1, is read
  std::uint64_t waits_for_[kMaxReaders] = {};  // 1 + the piece a reader waits to read into, else 0
  bool caller_waits_ = false;

  // The caller's own.
  std::uint64_t handed_ = 0;  // pieces handed out so far
  std::uint64_t offset_;      // just after the last piece handed out
  char* own_ = nullptr;  // the buffer `next()` reads into itself, once it does
  bool over_ = false;         // the end or a failure was handed out
  int over_error_ = 0;
  std::thread threads_[kMaxReaders];
};

}  // namespace qm::fs
