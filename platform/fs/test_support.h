// For tests of looks at files of lines (platform/fs/line_file.h) as they go
// on file systems that keep coarser times, or after a file has held still:
// the look seams, and waits for a moment of the clocks.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <string>
#include <utility>

#include "platform/fs/file.h"
#include "platform/fs/line_file.h"

namespace qm::fs {

// Looks, while this lives, as they go on another file system or at a later
// moment (fs::set_look_hooks): a clock `ahead` of the system's, so that a
// file changed a moment ago is taken for one that has held still that long;
// times kept to whole seconds, as ext4 with small inodes keeps them; and, for
// files whose path holds `same_inode`, one identity, as when a file renamed
// over another takes the inode the other freed.
class LookSeams {
 public:
  struct Options {
    std::chrono::seconds ahead{0};
    bool whole_seconds = false;
    std::string same_inode;
  };
  explicit LookSeams(Options options) : options_(std::move(options)) {
    set_look_hooks({.stat = &LookSeams::stat,
                    .clock = options_.ahead.count() != 0 ? &LookSeams::clock : nullptr,
                    .context = this});
  }
  ~LookSeams() { set_look_hooks({}); }
  LookSeams(const LookSeams&) = delete;
  LookSeams& operator=(const LookSeams&) = delete;

  // A look at a file changed just now is remembered, as one at a file that
  // has held still for a while would be.
  static Options later() { return {.ahead = std::chrono::seconds(10)}; }

 private:
  static void stat(const File& file, struct stat& st, void* context) {
    auto* self = static_cast<LookSeams*>(context);
    if (self->options_.whole_seconds) {
      st.st_mtim.tv_nsec = 0;
      st.st_ctim.tv_nsec = 0;
    }
    if (!self->options_.same_inode.empty() && file.path().find(self->options_.same_inode) != std::string::npos) {
      st.st_ino = 1;
    }
  }
  static timespec clock(void* context) {
    auto* self = static_cast<LookSeams*>(context);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    now.tv_sec += self->options_.ahead.count();
    return now;
  }

  Options options_;
};

// Waits until the coarse clock the file system stamps changes with has
// passed the last change of the file at `path`, so that a change from now on
// bears other times: a tick, a few milliseconds. False when it has not within
// a second (the file's times are ahead of the clock).
inline bool wait_past_last_change(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  auto after = [](const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
  };
  for (int tries = 0; tries < 1000; ++tries) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (after(now, st.st_mtim) && after(now, st.st_ctim)) return true;
    timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

// Waits until the wall clock is early in a second, so that what a test does
// in the next few hundred milliseconds falls within one whole second.
inline void wait_for_a_new_second() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long left = 1'000'000'000L - now.tv_nsec + 20'000'000L;
  timespec pause{0, left >= 1'000'000'000L ? 999'999'999L : left};
  ::nanosleep(&pause, nullptr);
}

}  // namespace qm::fs
