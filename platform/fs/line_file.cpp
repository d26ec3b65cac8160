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
#include <utility>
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
  constexpr std::uint64_t kMost = 1024 * 1024;
  std::uint64_t step = kLookFirstRead;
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
// times. Writers append and cut only; each change moves the file's times, the
// change time even when a tool sets the modification time back. The file
// system keeps the times to its own tick (nanoseconds here, a whole second or
// two on others), so a stamp tells apart only states whose changes lie
// further apart than that tick.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  timespec modified{};
  timespec changed{};
};

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool same_stamp(const Stamp& a, const Stamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && same_time(a.modified, b.modified) &&
         same_time(a.changed, b.changed);
}

// Whether the file's last change, as `stamp` tells, lies further back than
// the coarsest tick before `moment`. A change made at or after a moment bears
// times later than that moment less the coarsest tick, so such a stamp
// differs from the stamp of every state the file takes from the moment on.
bool still_since(const Stamp& stamp, const timespec& moment) {
  const timespec bound{moment.tv_sec - kCoarsestTickSeconds, moment.tv_nsec};
  auto before_bound = [&](const timespec& t) {
    return t.tv_sec < bound.tv_sec || (t.tv_sec == bound.tv_sec && t.tv_nsec < bound.tv_nsec);
  };
  return before_bound(stamp.modified) && before_bound(stamp.changed);
}

LookHooks& hooks() {
  static LookHooks set;
  return set;
}

// The clock the file system stamps changes with.
timespec coarse_now() {
  if (hooks().clock != nullptr) return hooks().clock(hooks().context);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

std::expected<Stamp, FsError> stamp_of(const File& file) {
  struct stat st;
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(FsError{"read", file.path(), errno});
  if (hooks().stat != nullptr) hooks().stat(file, st, hooks().context);
  return Stamp{st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

// A look worth serving again: in `stamp`'s state the file held no line feed
// at or after `settled`, a line start (0, or just past a line feed). A look
// from any line start `from` then settles at max(from, settled).
struct Remembered {
  Stamp stamp;
  std::uint64_t settled = 0;
};

// The process's last looks, at a few files: a verb reads one or two logs,
// many times over. While `writers` holds live none is served or remembered;
// taking one forgets them, and `generation` moves on so that a look begun
// before is not remembered after.
struct Looks {
  std::mutex mutex;
  std::optional<Remembered> slots[8];
  unsigned next = 0;
  std::uint64_t generation = 0;
  unsigned writers = 0;
};
Looks& looks() {
  static Looks* all = new Looks();  // never destroyed: read-ahead threads may outlive statics
  return *all;
}

// Reads the file's bytes [begin, end) into `tail`.
std::expected<void, FsError> read_tail(const File& file, std::uint64_t begin, std::uint64_t end, std::string& tail) {
  tail.resize(static_cast<std::size_t>(end - begin));
  auto got = file.read_fully_at(begin, tail.data(), tail.size());
  if (!got) return std::unexpected(std::move(got.error()));
  tail.resize(*got);
  return {};
}

}  // namespace

std::expected<std::uint64_t, FsError> last_line_end(const File& file, std::uint64_t end, std::uint64_t floor) {
  return search_back(file, end, floor, nullptr);
}

void set_look_hooks(LookHooks set) { hooks() = set; }

WritersHold::WritersHold() {
  Looks& all = looks();
  std::lock_guard lock(all.mutex);
  ++all.writers;
  ++all.generation;
  for (auto& slot : all.slots) slot.reset();
}

WritersHold::~WritersHold() {
  if (!held_) return;
  Looks& all = looks();
  std::lock_guard lock(all.mutex);
  --all.writers;
}

WritersHold::WritersHold(WritersHold&& other) noexcept : held_(std::exchange(other.held_, false)) {}

std::expected<LineLook, FsError> look(const File& file, std::uint64_t from, std::string* tail) {
  Looks& all = looks();
  for (;;) {
    // Read before the stamp: a change the stamp does not show comes after it.
    const timespec began = coarse_now();
    auto stamp = stamp_of(file);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    if (stamp->size <= from) {
      if (tail != nullptr) tail->clear();
      return LineLook{from, from};
    }
    std::optional<std::uint64_t> known;
    std::uint64_t generation = 0;
    bool memory = false;  // no writer of the process holds its lock
    {
      std::lock_guard lock(all.mutex);
      generation = all.generation;
      memory = all.writers == 0;
      for (const auto& slot : all.slots) {
        if (memory && slot && same_stamp(slot->stamp, *stamp)) known = slot->settled;
      }
    }
    std::uint64_t end = 0;
    if (known) {
      end = std::max(from, *known);
      if (tail == nullptr) return LineLook{end, stamp->size};
      if (auto read = read_tail(file, end, stamp->size, *tail); !read) return std::unexpected(read.error());
    } else {
      auto found = search_back(file, stamp->size, from, tail);
      if (!found) return std::unexpected(std::move(found.error()));
      end = *found;
    }
    // The tail read, and a look that found no line, hold for the file as the
    // stamp found it only if it held still meanwhile.
    auto after = stamp_of(file);
    if (!after) return std::unexpected(std::move(after.error()));
    if (!same_stamp(*stamp, *after)) {
      // A line feed found stays where it is. A look that found none may have
      // missed a line appended meanwhile: a pass ends only on a look at a file
      // that held still.
      if (end > from) return LineLook{end, stamp->size};
      continue;
    }
    if (memory && !known && still_since(*stamp, began)) {
      std::lock_guard lock(all.mutex);
      if (all.generation == generation) {
        auto* slot = std::find_if(std::begin(all.slots), std::end(all.slots), [&](const auto& held) {
          return held && held->stamp.device == stamp->device && held->stamp.inode == stamp->inode;
        });
        if (slot == std::end(all.slots)) slot = &all.slots[all.next++ % std::size(all.slots)];
        *slot = Remembered{*stamp, end};
      }
    }
    return LineLook{end, stamp->size};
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
  // A pass given `until` reaches it unless the file was cut under it.
  if (!options_.until && unfinished < size_) torn_ = Span{unfinished, size_};
}

FsError LinePieces::no_memory() const { return FsError{"read", file_->path(), ENOMEM}; }

bool LinePieces::carry(std::string_view bytes) {
  if (carried_ + bytes.size() > carry_.capacity()) {
    // The line ends at the end of the run at the latest.
    const std::size_t most = static_cast<std::size_t>(settled_ - carry_at_);
    if (!carry_.grow(carried_ + bytes.size(), most, carried_)) return false;
  }
  std::memcpy(carry_.data() + carried_, bytes.data(), bytes.size());
  carried_ += bytes.size();
  return true;
}

std::expected<LinePieces::Piece, FsError> LinePieces::next_in_buffer() {
  if (handed_ > 0) {
    // Keep the unfinished line at the buffer's start.
    filled_ -= handed_;
    std::memmove(buffer_.data(), buffer_.data() + handed_, filled_);
    base_ += handed_;
    handed_ = 0;
  }
  if (buffer_.capacity() == 0 && !buffer_.grow(options_.piece, options_.piece, 0)) {
    return std::unexpected(no_memory());
  }
  while (offset_ < settled_) {
    // A line longer than the buffer grows it, to the end of the run at most.
    if (filled_ == buffer_.capacity() &&
        !buffer_.grow(filled_ + 1, static_cast<std::size_t>(settled_ - base_), filled_)) {
      return std::unexpected(no_memory());
    }
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.capacity() - filled_, settled_ - offset_));
    auto got = file_->read_at(offset_, buffer_.data() + filled_, room);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;  // cut under a settled line feed
    const char* fresh = buffer_.data() + filled_;
    offset_ += *got;
    filled_ += *got;
    if (const void* nl = ::memrchr(fresh, '\n', *got)) {
      handed_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer_.data()) + 1;
      return Piece{std::string_view(buffer_.data(), handed_), base_};
    }
  }
  return Piece{{}, offset_};
}

std::expected<LinePieces::Piece, FsError> LinePieces::next_reading_ahead() {
  if (carry_out_) {
    carried_ = 0;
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
    if (carried_ > 0) {
      // A line that earlier pieces left unfinished comes as a piece of its own.
      const void* nl = std::memchr(rest_.data(), '\n', rest_.size());
      const std::size_t n =
          nl == nullptr ? rest_.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - rest_.data()) + 1;
      if (!carry(rest_.substr(0, n))) return std::unexpected(no_memory());
      rest_.remove_prefix(n);
      rest_at_ += n;
      if (nl == nullptr) continue;
      carry_out_ = true;
      return Piece{std::string_view(carry_.data(), carried_), carry_at_};
    }
    const void* nl = ::memrchr(rest_.data(), '\n', rest_.size());
    const std::size_t n =
        nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - rest_.data()) + 1;
    const Piece piece{rest_.substr(0, n), rest_at_};
    if (n < rest_.size()) {
      carry_at_ = rest_at_ + n;
      if (!carry(rest_.substr(n))) return std::unexpected(no_memory());
    }
    rest_ = {};
    if (n > 0) return piece;
  }
}

std::expected<LinePieces::Piece, FsError> LinePieces::next() {
  for (;;) {
    if (ended_) return Piece{{}, offset_};
    if (ahead_) {
      auto piece = next_reading_ahead();
      if (!piece || !piece->lines.empty()) return piece;
      ahead_.reset();
      if (carried_ > 0 || offset_ < settled_) {
        finish(carried_ > 0 ? carry_at_ : offset_);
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
