#include "platform/fs/read_ahead.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "platform/memory/large_pages.h"

namespace qm::fs {

void ReadAhead::FreeRing::operator()(char* ring) const { memory::LargePageAllocator<char>().deallocate(ring, size); }

ReadAhead::ReadAhead(const File& file, std::uint64_t offset, Options options)
    : file_(file),
      piece_(std::max<std::size_t>(options.piece, 1)),
      depth_(std::max<std::size_t>(options.depth, 2)),
      resume_(depth_ / 2),
      // Never zero-filled: every byte handed out was read first. A ring of
      // a large page or more takes one fault for it rather than hundreds.
      ring_(memory::LargePageAllocator<char>().allocate(piece_ * depth_), FreeRing{piece_ * depth_}),
      reads_(new Read[depth_]),
      offset_(offset) {
  try {
    thread_ = std::thread([this] {
      (void)pthread_setname_np(pthread_self(), "qm-read-ahead");
      run_reader();
    });
  } catch (const std::system_error&) {
    // No thread: `next()` reads on the caller's thread.
  }
}

ReadAhead::~ReadAhead() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_one();
  thread_.join();
}

void ReadAhead::run_reader() {
  for (std::uint64_t n = 0;; ++n) {
    {
      std::unique_lock lock(mutex_);
      // Buffer n last held piece n - depth, which must have been given back.
      if (n - released_ == depth_) {
        reader_waits_ = true;
        freed_.wait(lock, [&] { return stopping_ || n - released_ <= depth_ - resume_; });
        reader_waits_ = false;
      }
      if (stopping_) return;
    }
    auto got = file_.read_at(offset_, buffer(n), piece_);
    const Read read = got ? Read{*got, 0} : Read{0, got.error().code};
    const bool last = read.error != 0 || read.size == 0;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      reads_[n % depth_] = read;
      finished_ = n + 1;
      reader_done_ = last;
      wake = caller_waits_ && (last || finished_ >= released_ + wanted(released_));
    }
    if (wake) filled_.notify_one();
    if (last) return;
    offset_ += read.size;
  }
}

std::expected<std::string_view, FsError> ReadAhead::next() {
  const std::uint64_t n = handed_;
  if (over_) return hand_out(n - 1, reads_[(n - 1) % depth_]);
  Read read;
  if (thread_.joinable()) {
    std::unique_lock lock(mutex_);
    released_ = n;  // the piece handed out before this one
    if (reader_waits_ && finished_ - released_ <= depth_ - resume_) {
      lock.unlock();
      freed_.notify_one();
      lock.lock();
    }
    if (finished_ <= n) {
      // Woken once several pieces are read, or the last one.
      caller_waits_ = true;
      filled_.wait(lock, [&] { return finished_ >= n + wanted(n) || (reader_done_ && finished_ > n); });
      caller_waits_ = false;
    }
    read = reads_[n % depth_];
  } else {
    auto got = file_.read_at(offset_, buffer(n), piece_);
    read = got ? Read{*got, 0} : Read{0, got.error().code};
    reads_[n % depth_] = read;
    offset_ += read.size;
  }
  return hand_out(n, read);
}

std::expected<std::string_view, FsError> ReadAhead::hand_out(std::uint64_t n, Read read) {
  if (!over_) {
    handed_ = n + 1;
    over_ = read.error != 0 || read.size == 0;
  }
  if (read.error != 0) return std::unexpected(FsError{"read", file_.path(), read.error});
  return std::string_view(buffer(n), read.size);
}

}  // namespace qm::fs
