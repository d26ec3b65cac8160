// Reading files of lines without their writers' lock.
#include "platform/fs/line_file.h"

#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/fs/read_ahead.h"
#include "platform/memory/large_pages.h"

namespace qm::fs {

namespace {

// Looks back from `end` to `floor` for the last line feed, in pieces growing
// from a small first one: the last line feed is most often a few bytes back.
// `tail`, when given, receives the bytes after it.
std::expected<std::uint64_t, FsError> search_back(const File& file, std::uint64_t end, std::uint64_t floor,
                                                  std::string* tail) {
  constexpr std::uint64_t kFirst = 4 * 1024;
  constexpr std::uint64_t kMost = 1024 * 1024;
  std::uint64_t step = kFirst;
  std::unique_ptr<char[]> buffer;
  std::uint64_t capacity = 0;
  std::vector<std::string> pieces;  // of the tail, last first
  auto finish = [&](std::uint64_t at) {
    if (tail != nullptr) {
      tail->clear();
      for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) tail->append(*piece);
    }
    return at;
  };
  while (end > floor) {
    const std::uint64_t begin = end - floor > step ? end - step : floor;
    if (capacity < end - begin) {
      capacity = end - begin;
      buffer = std::make_unique_for_overwrite<char[]>(capacity);
    }
    auto got = file.read_fully_at(begin, buffer.get(), static_cast<std::size_t>(end - begin));
    if (!got) return std::unexpected(std::move(got.error()));
    const char* data = buffer.get();
    if (const void* nl = ::memrchr(data, '\n', *got)) {
      const std::size_t after = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
      if (tail != nullptr) pieces.emplace_back(data + after, *got - after);
      return finish(begin + after);
    }
    if (tail != nullptr) pieces.emplace_back(data, *got);
    end = begin;
    step = std::min(step * 2, kMost);
  }
  return finish(floor);
}

// What tells one state of a file from another: its identity, length and
// times. Writers append and cut only; each sets the file's times as it
// starts and moves its length, so a file whose stamp is unchanged is
// unchanged, unless it changed within the tick of the clock its times were
// taken from.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}
bool same_stamp(const Stamp& a, const Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
         same_time(a.changed, b.changed);
}
// Whether the file's last change, as `stamp` tells, lies before `moment`.
bool changed_before(const Stamp& stamp, const timespec& moment) {
  return before(stamp.changed, moment) && before(stamp.modified, moment);
}

// A look worth serving again: in `stamp`'s state, [settled, stamp.size) held
// no line feed, and either a line feed ends just before `settled` or
// `settled` is `floor`, the lowest offset searched.
struct Remembered {
  Stamp stamp;
  std::uint64_t settled = 0;
  std::uint64_t floor = 0;
  bool found = false;  // a line feed ends just before `settled`
  bool used = false;
};

// The process's last looks, at a few files: a verb reads one or two logs,
// many times over.
struct Looks {
  std::mutex mutex;
  Remembered slots[8];
  unsigned next = 0;
};
Looks& looks() {
  static Looks* all = new Looks();  // never destroyed: read-ahead threads may outlive statics
  return *all;
}

// The slot holding the look at the file `stamp` names, if any; under the
// looks' mutex.
Remembered* slot_for(Looks& all, const Stamp& stamp) {
  for (Remembered& slot : all.slots) {
    if (slot.used && slot.stamp.device == stamp.device && slot.stamp.inode == stamp.inode) return &slot;
  }
  return nullptr;
}

std::expected<Stamp, FsError> stamp_of(const File& file) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(FsError{"read", file.path(), errno});
  return Stamp{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

// Reads the file's bytes [begin, end) into `tail`.
std::expected<void, FsError> read_tail(const File& file, std::uint64_t begin, std::uint64_t end, std::string& tail) {
  tail.resize(static_cast<std::size_t>(end - begin));
  auto got = file.read_fully_at(begin, tail.data(), tail.size());
  if (!got) return std::unexpected(std::move(got.error()));
  tail.resize(*got);
  return {};
}

// One look at the file in the state `stamp` tells, served from `known`, a
// look at the same state, where it can be.
std::expected<Remembered, FsError> look_once(const File& file, std::uint64_t from, const Stamp& stamp,
                                             const std::optional<Remembered>& known, std::string* tail) {
  Remembered now{stamp, 0, from, false, true};
  if (known && (known->found || known->floor <= from)) {
    now = *known;
    if (!now.found) now.settled = std::max(from, now.settled);
    if (tail != nullptr) {
      if (auto read = read_tail(file, now.settled, stamp.size, *tail); !read) return std::unexpected(read.error());
    }
    return now;
  }
  // Searched from the file's end, or, when an earlier look at the same state
  // found no line feed above its floor, from that floor on down.
  const std::uint64_t top = known ? known->floor : stamp.size;
  std::string below;
  auto end = search_back(file, top, from, tail != nullptr ? &below : nullptr);
  if (!end) return std::unexpected(std::move(end.error()));
  now.settled = *end;
  now.found = *end > from;
  if (tail != nullptr) {
    if (known) {
      if (auto read = read_tail(file, top, stamp.size, *tail); !read) return std::unexpected(read.error());
      tail->insert(0, below);
    } else {
      *tail = std::move(below);
    }
  }
  return now;
}

}  // namespace

std::expected<std::uint64_t, FsError> last_line_end(const File& file, std::uint64_t end, std::uint64_t floor) {
  return search_back(file, end, floor, nullptr);
}

std::expected<bool, FsError> look_may_be_remembered(const File& file) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  auto stamp = stamp_of(file);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  return changed_before(*stamp, now);
}

std::expected<LineLook, FsError> look(const File& file, std::uint64_t from, std::string* tail) {
  Looks& all = looks();
  for (;;) {
    // The file system stamps changes with the coarse clock: a change made
    // after this moment bears a time at or after it.
    timespec began{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
    auto stamp = stamp_of(file);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    if (stamp->size <= from) {
      if (tail != nullptr) tail->clear();
      return LineLook{from, from};
    }
    std::optional<Remembered> known;
    {
      std::lock_guard lock(all.mutex);
      if (const Remembered* slot = slot_for(all, *stamp); slot != nullptr && same_stamp(slot->stamp, *stamp)) {
        known = *slot;
      }
    }
    auto now = look_once(file, from, *stamp, known, tail);
    if (!now) return std::unexpected(std::move(now.error()));
    // A writer that changed the file during the look may have left lines
    // past what it found: look again, so that a pass ends only on a look at
    // a file that held still.
    auto after = stamp_of(file);
    if (!after) return std::unexpected(std::move(after.error()));
    if (!same_stamp(*stamp, *after)) continue;
    // Remembered only when the file's last change lies a tick before the look.
    if (changed_before(*stamp, began)) {
      std::lock_guard lock(all.mutex);
      Remembered* slot = slot_for(all, *stamp);
      if (slot == nullptr) slot = &all.slots[all.next++ % std::size(all.slots)];
      *slot = *now;
    }
    return LineLook{std::max(from, now->settled), stamp->size};
  }
}

struct LinePieces::Ahead {
  // Passes of this process reading ahead at this moment.
  static std::atomic<unsigned>& running() {
    static std::atomic<unsigned> count{0};
    return count;
  }
  Ahead() : others(running().fetch_add(1, std::memory_order_relaxed)) {}
  ~Ahead() {
    reader.reset();
    running().fetch_sub(1, std::memory_order_relaxed);
  }
  const unsigned others;
  std::optional<ReadAhead> reader;
};

LinePieces::LinePieces(const File& file, std::uint64_t from, Options options)
    : file_(&file), options_(options), offset_(from), settled_(from), size_(from), base_(from) {
  options_.piece = std::max<std::size_t>(options_.piece, 1);
}

LinePieces::~LinePieces() = default;
LinePieces::LinePieces(LinePieces&&) noexcept = default;

std::optional<LinePieces::Span> LinePieces::torn() const { return torn_; }

std::expected<bool, FsError> LinePieces::settle_more() {
  if (options_.until) {
    if (until_taken_) return false;
    until_taken_ = true;
    settled_ = std::max(offset_, *options_.until);
    size_ = settled_;
    return settled_ > offset_;
  }
  auto seen = look(*file_, offset_);
  if (!seen) return std::unexpected(std::move(seen.error()));
  settled_ = seen->settled;
  size_ = seen->size;
  return settled_ > offset_;
}

void LinePieces::finish(std::uint64_t unfinished) {
  ended_ = true;
  if (unfinished < size_) torn_ = Span{unfinished, size_};
}

std::expected<LinePieces::Piece, FsError> LinePieces::next_in_buffer() {
  if (handed_ > 0) {
    // Keep the unfinished line at the buffer's start.
    filled_ -= handed_;
    std::memmove(buffer_.get(), buffer_.get() + handed_, filled_);
    base_ += handed_;
    handed_ = 0;
  }
  if (!buffer_) {
    capacity_ = options_.piece;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  }
  while (offset_ < settled_) {
    if (filled_ == capacity_) {
      // A line longer than the buffer grows it.
      capacity_ *= 2;
      auto grown = std::make_unique_for_overwrite<char[]>(capacity_);
      std::memcpy(grown.get(), buffer_.get(), filled_);
      buffer_ = std::move(grown);
    }
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity_ - filled_, settled_ - offset_));
    auto got = file_->read_at(offset_, buffer_.get() + filled_, room);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;  // cut under a settled line feed
    const char* fresh = buffer_.get() + filled_;
    offset_ += *got;
    filled_ += *got;
    if (const void* nl = ::memrchr(fresh, '\n', *got)) {
      handed_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.get()) + 1;
      return Piece{std::string_view(buffer_.get(), handed_), base_};
    }
  }
  return Piece{{}, offset_};
}

std::expected<LinePieces::Piece, FsError> LinePieces::next_reading_ahead() {
  if (carry_out_) {
    carry_.clear();
    carry_out_ = false;
  }
  for (;;) {
    if (rest_.empty()) {
      auto got = ahead_->reader->next();
      if (!got) return std::unexpected(std::move(got.error()));
      if (got->empty()) return Piece{{}, offset_};
      rest_ = *got;
      rest_at_ = offset_;
      offset_ += got->size();
    }
    if (!carry_.empty()) {
      // A line that earlier pieces left unfinished comes as a piece of its own.
      const void* nl = std::memchr(rest_.data(), '\n', rest_.size());
      if (nl == nullptr) {
        carry_.append(rest_);
        rest_ = {};
        continue;
      }
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - rest_.data()) + 1;
      carry_.append(rest_.substr(0, n));
      rest_.remove_prefix(n);
      rest_at_ += n;
      carry_out_ = true;
      return Piece{carry_, carry_at_};
    }
    const void* nl = ::memrchr(rest_.data(), '\n', rest_.size());
    if (nl == nullptr) {
      carry_.assign(rest_);
      carry_at_ = rest_at_;
      rest_ = {};
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - rest_.data()) + 1;
    const Piece piece{rest_.substr(0, n), rest_at_};
    if (n < rest_.size()) {
      carry_.assign(rest_.substr(n));
      carry_at_ = rest_at_ + n;
    }
    rest_ = {};
    return piece;
  }
}

std::expected<LinePieces::Piece, FsError> LinePieces::next() {
  for (;;) {
    if (ended_) return Piece{{}, offset_};
    if (ahead_) {
      auto piece = next_reading_ahead();
      if (!piece || !piece->lines.empty()) return piece;
      ahead_.reset();
      if (!carry_.empty() || offset_ < settled_) {
        finish(carry_.empty() ? offset_ : carry_at_);
        continue;
      }
    } else if (in_buffer_) {
      auto piece = next_in_buffer();
      if (!piece || !piece->lines.empty()) return piece;
      in_buffer_ = false;
      if (filled_ > 0 || offset_ < settled_) {
        finish(filled_ > 0 ? base_ : offset_);
        continue;
      }
    }
    // At the settled point, with no line unfinished: look again.
    auto more = settle_more();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      finish(offset_);
      continue;
    }
    if (settled_ - offset_ >= options_.read_ahead_at) {
      ahead_ = std::make_unique<Ahead>();
      ahead_->reader.emplace(*file_, offset_,
                             ReadAhead::Options{.piece = options_.piece,
                                                .depth = ahead_->others == 0 ? options_.depth : options_.depth_beside,
                                                .readers = options_.readers,
                                                .end = settled_});
    } else {
      in_buffer_ = true;
      base_ = offset_;
    }
  }
}

std::expected<std::string, FsError> read_lines(const File& file) {
  std::string tail;
  auto seen = look(file, 0, &tail);
  if (!seen) return std::unexpected(std::move(seen.error()));
  std::string content;
  // Room for the file as it is and a little that writers may append meanwhile.
  content.reserve(memory::large_page_capacity(static_cast<std::size_t>(seen->size) + 4096));
  while (seen->settled > content.size()) {
    const std::size_t old = content.size();
    const std::size_t want = static_cast<std::size_t>(seen->settled - old);
    std::expected<std::size_t, FsError> got = 0;
    // The read fills the room itself, so it is not cleared first.
    content.resize_and_overwrite(old + want, [&](char* data, std::size_t) {
      memory::prefer_large_pages(data + old, want);
      got = file.read_fully_at(old, data + old, want);
      return old + (got ? *got : 0);
    });
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got < want) return content;  // cut under a settled line feed
    seen = look(file, content.size(), &tail);
    if (!seen) return std::unexpected(std::move(seen.error()));
  }
  content += tail;
  return content;
}

}  // namespace qm::fs
