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
      start_(offset),
      end_(options.end),
      // Never zero-filled: every byte handed out was read first. A ring of
      // a large page or more takes one fault for it rather than hundreds.
      ring_(memory::LargePageAllocator<char>().allocate(piece_ * depth_), FreeRing{piece_ * depth_}),
      reads_(new Read[depth_]),
      read_in_(new std::uint64_t[depth_]()),
      offset_(offset) {
  const std::size_t wanted = std::clamp<std::size_t>(options.readers, 1, kMaxReaders);
  // The threads learn how many they are only once all were started.
  std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < wanted; ++k) {
    try {
      threads_[k] = std::thread([this, k] {
        (void)pthread_setname_np(pthread_self(), "qm-read-ahead");
        run_reader(k);
      });
    } catch (const std::system_error&) {
      break;  // fewer threads read; with none, `next()` reads itself
    }
    ++readers_;
  }
}

ReadAhead::~ReadAhead() {
  if (readers_ == 0) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::size_t k = 0; k < readers_; ++k) freed_[k].notify_one();
  for (std::size_t k = 0; k < readers_; ++k) threads_[k].join();
}

ReadAhead::Read ReadAhead::read_at(std::uint64_t offset, char* into) const {
  if (offset >= end_) return Read{0, 0};
  auto got = file_.read_at(offset, into, static_cast<std::size_t>(std::min<std::uint64_t>(piece_, end_ - offset)));
  return got ? Read{*got, 0} : Read{0, got.error().code};
}

// Reads the pieces `first`, `first + readers_`, ... Alone, each read starts
// where the one before ended; otherwise where it would if every piece before
// were full, which the first piece that is not ends.
void ReadAhead::run_reader(std::size_t first) {
  std::size_t stride = 0;
  {
    std::lock_guard lock(mutex_);
    stride = readers_;
  }
  std::uint64_t at = start_ + first * piece_;
  for (std::uint64_t n = first;; n += stride) {
    {
      std::unique_lock lock(mutex_);
      // Buffer n last held piece n - depth, which must have been given back.
      if (n - released_ >= depth_ && !stopping_) {
        waits_for_[first] = n + 1;
        freed_[first].wait(lock, [&] { return stopping_ || n - released_ <= depth_ - resume_; });
        waits_for_[first] = 0;
      }
      if (stopping_ || n > limit_) return;
    }
    const Read read = read_at(at, buffer(n));
    const bool last = ends(read);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      reads_[n % depth_] = read;
      read_in_[n % depth_] = n + 1;
      if (last) limit_ = std::min(limit_, n);
      // Hand on every piece now read in order, up to the one that ends.
      while (!reader_done_ && read_in_[finished_ % depth_] == finished_ + 1) {
        reader_done_ = ends(reads_[finished_ % depth_]);
        ++finished_;
      }
      wake = caller_waits_ && (reader_done_ || finished_ >= released_ + wanted(released_));
    }
    if (wake) filled_.notify_one();
    if (last) return;
    at += stride == 1 ? read.size : stride * piece_;
  }
}

std::expected<std::string_view, FsError> ReadAhead::next() {
  if (over_) return hand_out(nullptr, Read{0, over_error_});
  const std::uint64_t n = handed_;
  if (own_ == nullptr && readers_ > 0) {
    std::unique_lock lock(mutex_);
    released_ = n;  // the piece handed out before this one
    bool wake[kMaxReaders] = {};
    bool any = false;
    for (std::size_t k = 0; k < readers_; ++k) {
      wake[k] = waits_for_[k] != 0 && waits_for_[k] - 1 - released_ <= depth_ - resume_;
      any = any || wake[k];
    }
    if (any) {
      lock.unlock();
      for (std::size_t k = 0; k < readers_; ++k) {
        if (wake[k]) freed_[k].notify_one();
      }
      lock.lock();
    }
    if (finished_ <= n && !reader_done_) {
      // Woken once several pieces are read, or the last one.
      caller_waits_ = true;
      filled_.wait(lock, [&] { return finished_ >= n + wanted(n) || reader_done_; });
      caller_waits_ = false;
    }
    if (finished_ > n) {
      const Read read = reads_[n % depth_];
      lock.unlock();
      return hand_out(buffer(n), read);
    }
    // The threads' last piece was a short one, handed out (the end and a
    // failure are over_): read on here, into its buffer, which no thread
    // reads into again, as nothing after that piece is read.
    own_ = buffer(n - 1);
  }
  if (own_ == nullptr) own_ = buffer(0);
  return hand_out(own_, read_at(offset_, own_));
}

std::expected<std::string_view, FsError> ReadAhead::hand_out(const char* data, Read read) {
  if (!over_) {
    ++handed_;
    offset_ += read.size;
    over_ = read.error != 0 || read.size == 0;
    over_error_ = read.error;
  }
  if (read.error != 0) return std::unexpected(FsError{"read", file_.path(), read.error});
  return std::string_view(data, read.size);
}

}  // namespace qm::fs
