// For tests of readers that race a writer: runs a function once, on the
// reading thread, just before a chosen read of one file (through
// fs::set_read_hook), so that the writer acts between two reads of one reader
// at a moment made certain rather than waited for. Only one may live at a
// time; it unsets the hook when it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/fs/file.h"

namespace qm::fs {

// Which reads of the range may be the one.
enum class ReadWithin {
  Any,               // any read of the file that starts within the range
  AfterReadAtBegin,  // only once a read started at the range's first byte
};

// Runs `act` once, before the first read of `path` that starts within
// (begin, end]: past the range's first byte and no later than its end, as a
// read that goes on with a line [begin, end) does. Reads `act` makes itself
// pass: it has acted by then.
class OnceBeforeRead {
 public:
  OnceBeforeRead(std::string path, std::uint64_t begin, std::uint64_t end, std::function<void()> act,
                 ReadWithin which = ReadWithin::Any)
      : path_(std::move(path)), begin_(begin), end_(end), act_(std::move(act)),
        armed_(which == ReadWithin::Any) {
    set_read_hook(&OnceBeforeRead::hook, this);
  }
  ~OnceBeforeRead() { set_read_hook(nullptr, nullptr); }
  OnceBeforeRead(const OnceBeforeRead&) = delete;
  OnceBeforeRead& operator=(const OnceBeforeRead&) = delete;

  bool acted() const { return acted_.load(); }

 private:
  static void hook(const File& file, std::uint64_t offset, void* context) {
    auto* self = static_cast<OnceBeforeRead*>(context);
    if (file.path() != self->path_) return;
    if (offset == self->begin_) self->armed_.store(true);
    if (offset <= self->begin_ || offset > self->end_ || !self->armed_.load()) return;
    if (self->acted_.exchange(true)) return;
    self->act_();
  }

  std::string path_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::function<void()> act_;
  std::atomic<bool> armed_;
  std::atomic<bool> acted_{false};
};

}  // namespace qm::fs
