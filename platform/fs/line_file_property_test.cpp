// Passes over a file of lines checked against a seeded writer that keeps the
// writers' rules of line_file.h (append whole lines, leave a torn line when
// killed mid-record, and cut it before appending again) and acts between the
// reads of a pass and within them: before a read, or between the two halves
// of one read, as when the system copies a read in batches of pages. Reads
// are cut short at random too. Whatever the interleaving, a pass must hand
// out only lines the file holds for good, each once and in order, and, once
// the writer pauses, end with all of them.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/file.h"
#include "platform/fs/line_file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/temp_dir.h"

namespace qm::fs {
namespace {

// Just past the last line feed of `bytes` at or after `from`; `from` when none.
std::uint64_t last_line_end_of(const std::string& bytes, std::uint64_t from) {
  const std::size_t nl = bytes.rfind('\n');
  return nl == std::string::npos || nl + 1 < from ? from : nl + 1;
}

// Changes a file only as its writers may, and knows what it holds.
class Writer {
 public:
  Writer(const std::string& path, std::mt19937& rng) : rng_(rng) {
    auto opened = File::open(path, OpenOptions::append_create());
    if (opened) file_ = std::move(*opened);
  }

  bool ok() const { return ok_ && file_.fd() >= 0; }
  const std::string& contents() const { return contents_; }
  std::uint64_t turns() const { return turns_; }

  // One writer's turn: cut a torn line if there is one, append a few lines,
  // and now and then die part-way through the last.
  void step() {
    ++turns_;
    const std::size_t settled = static_cast<std::size_t>(last_line_end_of(contents_, 0));
    const bool torn = settled < contents_.size();
    if (torn) {
      ok_ = ok_ && file_.truncate(settled).has_value();
      contents_.resize(settled);
    }
    std::string bytes;
    const int lines = static_cast<int>(rng_() % 4);
    for (int i = 0; i < lines; ++i) bytes += line();
    if (rng_() % 2 == 0) {
      const std::string whole = line();
      bytes += whole.substr(0, 1 + rng_() % (whole.size() - 1));
    }
    if (bytes.empty() && !torn) bytes = line();
    if (!bytes.empty()) ok_ = ok_ && file_.write_all(bytes).has_value();
    contents_ += bytes;
  }

 private:
  // A record, most a few dozen bytes, some longer than every piece a pass
  // reads, and now and then longer than the first piece a look reads back.
  std::string line() {
    std::size_t pad = rng_() % 24;
    if (rng_() % 8 == 0) pad = 64 + rng_() % 200;
    if (rng_() % 64 == 0) pad = 4096 + rng_() % 2048;
    const std::uint64_t n = next_++;
    return fmt::format("{{\"n\":{},\"p\":\"{}\"}}\n", n, std::string(pad, static_cast<char>('a' + n % 26)));
  }

  std::mt19937& rng_;
  File file_;
  std::string contents_;
  std::uint64_t next_ = 0;
  std::uint64_t turns_ = 0;
  bool ok_ = true;
};

// Stands in for every read of the writer's file while a pass runs: before
// the read the writer may take a turn or two, and the read itself may be cut
// short, or split with a turn between its halves. After `steps` turns the
// writer pauses; after `budget` reads every read fails, so a pass that would
// never end fails instead. Reads may come from several threads.
class RacingWriter {
 public:
  // `mutex` guards the writer's turns.
  RacingWriter(std::string path, Writer& writer, std::mutex& mutex, std::mt19937& rng, int steps,
               std::uint64_t budget)
      : path_(std::move(path)), writer_(writer), rng_(rng), mutex_(mutex), steps_(steps), budget_(budget) {
    set_read_hook(&RacingWriter::hook, this);
  }
  ~RacingWriter() { set_read_hook(nullptr, nullptr); }
  RacingWriter(const RacingWriter&) = delete;
  RacingWriter& operator=(const RacingWriter&) = delete;

  std::uint64_t reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // Under the lock.
  void maybe_step() {
    if (steps_ > 0) {
      writer_.step();
      --steps_;
    }
  }

  static std::expected<std::size_t, int> hook(const File& file, std::uint64_t offset, char* buffer, std::size_t size,
                                              void* context) {
    auto* self = static_cast<RacingWriter*>(context);
    if (file.path() != self->path_ || size == 0) return read_unhooked(file, offset, buffer, size);
    std::size_t want = size;
    std::size_t split = 0;  // none
    {
      std::lock_guard lock(self->mutex_);
      if (++self->reads_ > self->budget_) return std::unexpected(EIO);
      // The writer acts most often on reads near the file's end, where a
      // pass meets it: a pass of small pieces would otherwise reach the end
      // only once the writer had spent its turns on reads far below.
      const std::string& now = self->writer_.contents();
      const bool near_end = offset + size + 64 >= last_line_end_of(now, 0);
      const unsigned roll = self->rng_() % (near_end ? 4 : 32);
      if (roll < 2) self->maybe_step();
      if (roll == 0) self->maybe_step();
      if (self->rng_() % 3 == 0) want = 1 + self->rng_() % size;
      if (want > 1 && self->steps_ > 0 && self->rng_() % (near_end ? 2 : 16) == 0) {
        split = 1 + self->rng_() % (want - 1);
      }
    }
    if (split == 0) return read_unhooked(file, offset, buffer, want);
    auto first = read_unhooked(file, offset, buffer, split);
    if (!first || *first < split) return first;
    {
      std::lock_guard lock(self->mutex_);
      self->maybe_step();
    }
    auto rest = read_unhooked(file, offset + split, buffer + split, want - split);
    return split + (rest ? *rest : 0);
  }

  std::string path_;
  Writer& writer_;
  std::mt19937& rng_;
  std::mutex& mutex_;
  int steps_;
  std::uint64_t budget_;
  std::uint64_t reads_ = 0;
};

// The writer's file's times as a file system gives them whose every change
// bears a later time than the one before, on any machine: the writer's n-th
// turn bears second n after an epoch, and the looks' clock shows the second
// of the writer's last turn, `ahead` seconds on. A look reads the file and
// the count of turns at once (under the turns' lock), so its stamp never
// shows one state of the file with another's times.
class TurnTimes {
 public:
  TurnTimes(std::string path, const Writer& writer, std::mutex& mutex)
      : path_(std::move(path)), writer_(writer), mutex_(mutex) {
    set_look_hooks({.stat = &TurnTimes::stat, .clock = &TurnTimes::clock, .context = this});
  }
  ~TurnTimes() { set_look_hooks({}); }
  TurnTimes(const TurnTimes&) = delete;
  TurnTimes& operator=(const TurnTimes&) = delete;

  void set_ahead(std::int64_t seconds) { ahead_ = seconds; }

 private:
  static constexpr std::int64_t kEpoch = 1'000'000'000;

  static void stat(const File& file, struct stat& st, void* context) {
    auto* self = static_cast<TurnTimes*>(context);
    if (file.path() != self->path_) return;
    std::lock_guard lock(self->mutex_);
    if (::fstat(file.fd(), &st) != 0) return;
    const timespec at{static_cast<time_t>(kEpoch + self->writer_.turns()), 0};
    st.st_mtim = at;
    st.st_ctim = at;
  }
  static timespec clock(void* context) {
    auto* self = static_cast<TurnTimes*>(context);
    std::lock_guard lock(self->mutex_);
    return timespec{static_cast<time_t>(kEpoch + self->writer_.turns() + self->ahead_.load()), 0};
  }

  std::string path_;
  const Writer& writer_;
  std::mutex& mutex_;
  std::atomic<std::int64_t> ahead_{0};
};

struct Pass {
  const char* name;
  std::size_t piece;  // 0: read_lines
  bool ahead;
  std::size_t readers;
};

constexpr Pass kPasses[] = {
    {"read_lines", 0, false, 1},         {"piece 1", 1, false, 1},
    {"piece 7", 7, false, 1},            {"piece 64", 64, false, 1},
    {"piece 1 ahead", 1, true, 1},       {"piece 7 ahead", 7, true, 1},
    {"piece 64 ahead", 64, true, 1},     {"piece 7 ahead, 2 readers", 7, true, 2},
    {"piece 64 ahead, 2 readers", 64, true, 2},
};

TEST(LineFileProperty, PassesHandOutEachLineOnceAsWrittenAndEndWithAllOnceWritersPause) {
  TempDir dir;
  constexpr std::uint32_t kSeeds = 450;
  for (std::uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Pass& pass = kPasses[seed % std::size(kPasses)];
    SCOPED_TRACE(fmt::format("seed {}, {}", seed, pass.name));
    std::mt19937 rng(seed);
    // A file of its own each time, kept to the end: no two share an inode,
    // so a look one pass remembers never stands for another's file.
    const std::string path = dir / fmt::format("log-{}", seed);
    Writer writer(path, rng);
    const int initial = static_cast<int>(rng() % 6);
    for (int i = 0; i < initial; ++i) writer.step();
    ASSERT_TRUE(writer.ok());
    auto file = File::open(path, OpenOptions::reading());
    ASSERT_TRUE(file);

    // A line start of the file as it is now: 0, or just past a line feed.
    std::uint64_t from = 0;
    if (pass.piece != 0 && rng() % 2 == 0) {
      std::vector<std::uint64_t> starts{0};
      const std::string& now = writer.contents();
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] == '\n') starts.push_back(i + 1);
      }
      from = starts[rng() % starts.size()];
    }
    // Now and then the pass's first look may be served from one made before,
    // taken for a look at a file that has held still for seconds; each of
    // the writer's changes after it bears a later time.
    std::mutex turns;
    TurnTimes times(path, writer, turns);
    if (rng() % 4 == 0) {
      times.set_ahead(10);
      ASSERT_TRUE(look(*file, from));
      times.set_ahead(0);
    }

    std::vector<std::pair<std::uint64_t, std::string>> pieces;
    std::optional<LinePieces::Span> torn;
    std::string whole;
    bool failed = false;
    {
      RacingWriter racing(path, writer, turns, rng, static_cast<int>(rng() % 40), 100'000);
      if (pass.piece == 0) {
        auto read = read_lines(*file);
        failed = !read;
        if (read) whole = std::move(*read);
      } else {
        LinePieces lines(*file, from,
                         {.piece = pass.piece,
                          .read_ahead_at = pass.ahead ? 0 : ~std::uint64_t{0},
                          .readers = pass.readers});
        for (;;) {
          auto piece = lines.next();
          if (!piece) {
            failed = true;
            break;
          }
          if (piece->lines.empty()) break;
          pieces.emplace_back(piece->offset, std::string(piece->lines));
        }
        torn = lines.torn();
      }
      ASSERT_FALSE(failed) << "the pass did not end after " << racing.reads() << " reads";
    }
    ASSERT_TRUE(writer.ok());
    const std::string& final = writer.contents();
    ASSERT_EQ(read_file(path).value_or("(unreadable)"), final);

    if (pass.piece == 0) {
      // Every line as written, then the torn tail as the file holds it.
      ASSERT_EQ(whole, final);
      continue;
    }
    std::uint64_t at = from;
    for (const auto& [offset, lines] : pieces) {
      ASSERT_EQ(offset, at) << "a piece skipped or repeated bytes";
      ASSERT_FALSE(lines.empty());
      ASSERT_EQ(lines.back(), '\n');
      ASSERT_LE(offset + lines.size(), final.size());
      ASSERT_EQ(std::string_view(final).substr(offset, lines.size()), lines)
          << "a piece the file does not hold at " << offset;
      at += lines.size();
    }
    // It ended on a file that held still: every line from `from` was handed
    // out, and what lies past them is the torn tail.
    ASSERT_EQ(at, last_line_end_of(final, from));
    if (at < final.size()) {
      ASSERT_TRUE(torn);
      EXPECT_EQ(torn->begin, at);
      EXPECT_EQ(torn->end, final.size());
    } else {
      EXPECT_FALSE(torn);
    }
  }
}

}  // namespace
}  // namespace qm::fs
