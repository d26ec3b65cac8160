// For tests of readers that race a writer, through fs::set_read_hook: a
// writer that acts just before a chosen read of one file, or in the middle of
// one, at a moment made certain rather than waited for; and reads capped at a
// few bytes. Only one may live at a time; it unsets the hook when it goes.
#pragma once

#include "platform/fs/line_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/fs/file.h"

namespace qm::fs {

// Runs `act` once, before the first read of `path` that reaches into the
// bytes [begin, end]: a reader's first read of a torn line [begin, end), or
// of what lies just past it, whether it reads forwards or looks back for the
// last line feed. Reads `act` makes itself pass: it has acted by then.
class OnceBeforeRead {
 public:
  OnceBeforeRead(std::string path, std::uint64_t begin, std::uint64_t end, std::function<void()> act)
      : path_(std::move(path)), begin_(begin), end_(end), act_(std::move(act)) {
    set_read_hook(&OnceBeforeRead::hook, this);
  }
  ~OnceBeforeRead() { set_read_hook(nullptr, nullptr); }
  OnceBeforeRead(const OnceBeforeRead&) = delete;
  OnceBeforeRead& operator=(const OnceBeforeRead&) = delete;

  bool acted() const { return acted_.load(); }

 private:
  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<OnceBeforeRead*>(context);
    if (file.path() == self->path_ && offset <= self->end_ && offset + size > self->begin_ &&
        !self->acted_.exchange(true)) {
      self->act_();
    }
    return read_unhooked(file, offset, buffer, size);
  }

  std::string path_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::function<void()> act_;
  std::atomic<bool> acted_{false};
};

// Stands in for one read of `path` that returns bytes of the torn line
// starting at `torn_at`: the read's bytes up to `keep` bytes into the torn
// line (at least one) are read before `act` runs, the rest after it, as when
// the system copies one read in batches of pages and a writer cuts the torn
// line and appends in between. The read chosen is the `skip`-th (from 0) of
// those that would return bytes at or past `torn_at`; `acted()` tells whether
// there was one.
class SplicedRead {
 public:
  SplicedRead(std::string path, std::uint64_t torn_at, std::size_t keep, std::function<void()> act,
              std::size_t skip = 0)
      : path_(std::move(path)), torn_at_(torn_at), keep_(keep), act_(std::move(act)), skip_(skip) {
    set_read_hook(&SplicedRead::hook, this);
  }
  ~SplicedRead() { set_read_hook(nullptr, nullptr); }
  SplicedRead(const SplicedRead&) = delete;
  SplicedRead& operator=(const SplicedRead&) = delete;

  bool acted() const { return acted_.load(); }

 private:
  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<SplicedRead*>(context);
    if (file.path() != self->path_ || size == 0 || offset + size <= self->torn_at_ || self->acted_.load()) {
      return read_unhooked(file, offset, buffer, size);
    }
    auto before = read_unhooked(file, offset, buffer, size);
    if (!before || *before == 0 || offset + *before <= self->torn_at_) return before;
    if (self->seen_.fetch_add(1) != self->skip_ || self->acted_.exchange(true)) return before;
    const std::uint64_t cut = self->torn_at_ + self->keep_;
    const std::size_t split = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(cut > offset ? cut - offset : 1, 1, *before));
    self->act_();
    std::string after(size, '\0');
    auto got = read_unhooked(file, offset, after.data(), size);
    if (!got) return got;
    if (*got <= split) return split;
    std::copy(after.data() + split, after.data() + *got, buffer + split);
    return *got;
  }

  std::string path_;
  std::uint64_t torn_at_;
  std::size_t keep_;
  std::function<void()> act_;
  std::size_t skip_;
  std::atomic<std::size_t> seen_{0};
  std::atomic<bool> acted_{false};
};

// Caps every read of the process at `most` bytes, as the system may return
// fewer than asked; after `budget` reads, each read fails (EIO), so that a
// reader that would read for ever ends.
class CappedReads {
 public:
  CappedReads(std::size_t most, std::uint64_t budget) : most_(most), budget_(budget) {
    set_read_hook(&CappedReads::hook, this);
  }
  ~CappedReads() { set_read_hook(nullptr, nullptr); }
  CappedReads(const CappedReads&) = delete;
  CappedReads& operator=(const CappedReads&) = delete;

  std::uint64_t reads() const { return reads_.load(); }

 private:
  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<CappedReads*>(context);
    if (self->reads_.fetch_add(1) >= self->budget_) return std::unexpected(EIO);
    return read_unhooked(file, offset, buffer, std::min(size, self->most_));
  }

  std::size_t most_;
  std::uint64_t budget_;
  std::atomic<std::uint64_t> reads_{0};
};

// Counts the bytes that reads of `path` return from within [begin, end).
class CountedReads {
 public:
  CountedReads(std::string path, std::uint64_t begin, std::uint64_t end)
      : path_(std::move(path)), begin_(begin), end_(end) {
    set_read_hook(&CountedReads::hook, this);
  }
  ~CountedReads() { set_read_hook(nullptr, nullptr); }
  CountedReads(const CountedReads&) = delete;
  CountedReads& operator=(const CountedReads&) = delete;

  std::uint64_t bytes() const { return bytes_.load(); }

 private:
  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<CountedReads*>(context);
    auto got = read_unhooked(file, offset, buffer, size);
    if (got && file.path() == self->path_) {
      const std::uint64_t from = std::max(offset, self->begin_);
      const std::uint64_t to = std::min(offset + *got, self->end_);
      if (to > from) self->bytes_.fetch_add(to - from);
    }
    return got;
  }

  std::string path_;
  std::uint64_t begin_;
  std::uint64_t end_;
  std::atomic<std::uint64_t> bytes_{0};
};

// Fails every read of `path` that starts at or after `from` (EIO).
class FailedReads {
 public:
  FailedReads(std::string path, std::uint64_t from) : path_(std::move(path)), from_(from) {
    set_read_hook(&FailedReads::hook, this);
  }
  ~FailedReads() { set_read_hook(nullptr, nullptr); }
  FailedReads(const FailedReads&) = delete;
  FailedReads& operator=(const FailedReads&) = delete;

 private:
  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<FailedReads*>(context);
    if (file.path() == self->path_ && offset >= self->from_) return std::unexpected(EIO);
    return read_unhooked(file, offset, buffer, size);
  }

  std::string path_;
  std::uint64_t from_;
};

}  // namespace qm::fs
