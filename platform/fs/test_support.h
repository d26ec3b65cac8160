// For tests of looks at files of lines (platform/fs/line_file.h) as they go
// on file systems that keep coarser times, or after a file has held still:
// the look seams, and waits for a moment of the clocks.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/fs/file.h"
#include "platform/fs/line_file.h"

namespace qm::fs {

// Looks, while this lives, as they go on another file system or at a later
// moment (fs::set_look_hooks): a clock `ahead` of the system's, so that a
// file changed a moment ago is taken for one that has held still that long;
// times kept to a coarser tick, as ext4 with small inodes (a second) or FAT
// (two seconds) keeps them; clocks that stand still, so that every step of a
// test falls within one tick however slow the machine; for files whose path
// holds `same_inode`, one identity, as when a file renamed over another takes
// the inode the other freed; and a call as a look reads a file's times, for a
// test that acts in the middle of a look. Set while no look is under way.
class LookSeams {
 public:
  struct Options {
    std::chrono::seconds ahead{0};
    // Times rounded down to whole multiples of it; 0 keeps them as they are.
    std::chrono::seconds tick{0};
    // From the moment the seams are set, every change bears one time, a
    // tenth of a second before the end of a tick, and looks take that
    // moment (and `ahead`) for now: as on a machine quick enough that all
    // that follows falls within the tick.
    bool frozen = false;
    std::string same_inode;
    std::function<void(const File&)> on_stat;  // called from the looking thread
  };
  explicit LookSeams(Options options) : options_(std::move(options)) {
    if (options_.frozen) freeze();
    set_look_hooks({.stat = &LookSeams::stat,
                    .clock = options_.frozen || options_.ahead.count() != 0 ? &LookSeams::clock : nullptr,
                    .context = this});
  }
  ~LookSeams() { set_look_hooks({}); }
  LookSeams(const LookSeams&) = delete;
  LookSeams& operator=(const LookSeams&) = delete;

  // A look at a file changed just now is remembered, as one at a file that
  // has held still for a while would be.
  static Options later() { return {.ahead = std::chrono::seconds(10)}; }

 private:
  static constexpr std::int64_t kBillion = 1'000'000'000;
  static std::int64_t nanos(const timespec& t) { return t.tv_sec * kBillion + t.tv_nsec; }
  static timespec from_nanos(std::int64_t n) { return timespec{n / kBillion, n % kBillion}; }

  void freeze() {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &since_);
    const std::int64_t tick = std::max<std::int64_t>(options_.tick.count(), 0) * kBillion;
    std::int64_t frozen = nanos(since_);
    if (tick > 0) {
      frozen = frozen / tick * tick + tick - kBillion / 10;
      if (frozen < nanos(since_)) frozen += tick;
    }
    frozen_ = from_nanos(frozen);
  }

  timespec as_kept(const timespec& t) const {
    std::int64_t n = options_.frozen && nanos(t) >= nanos(since_) ? nanos(frozen_) : nanos(t);
    if (const std::int64_t tick = options_.tick.count() * kBillion; tick > 0) n = n / tick * tick;
    return from_nanos(n);
  }

  static void stat(const File& file, struct stat& st, void* context) {
    auto* self = static_cast<LookSeams*>(context);
    if (self->options_.on_stat) self->options_.on_stat(file);
    st.st_mtim = self->as_kept(st.st_mtim);
    st.st_ctim = self->as_kept(st.st_ctim);
    if (!self->options_.same_inode.empty() && file.path().find(self->options_.same_inode) != std::string::npos) {
      st.st_ino = 1;
    }
  }
  static timespec clock(void* context) {
    auto* self = static_cast<LookSeams*>(context);
    timespec now{};
    if (self->options_.frozen) {
      now = self->frozen_;
    } else {
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    }
    now.tv_sec += self->options_.ahead.count();
    return now;
  }

  Options options_;
  timespec since_{};   // when the clocks stopped
  timespec frozen_{};  // the time they show
};

// Waits until the coarse clock the file system stamps changes with has
// passed the last change of the file at `path`, so that a change from now on
// bears other times: a tick, a few milliseconds, or up to a second where the
// file's times are whole seconds. False when it has not within two seconds
// (the file's times are ahead of the clock).
inline bool wait_past_last_change(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  const bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  auto after = [&](const timespec& a, const timespec& b) {
    if (whole_seconds) return a.tv_sec > b.tv_sec;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  for (int tries = 0; tries < 2000; ++tries) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (after(now, st.st_mtim) && after(now, st.st_ctim)) return true;
    timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace qm::fs
