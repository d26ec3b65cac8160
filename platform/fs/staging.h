// The names of staging files: a new content is written beside its target
// under a name that keeps writers apart (the process id and, for writers
// that may run on several threads at once, a counter) and then renamed onto
// the target. Each kind of writer keeps its own counter and its own stem and
// ending: the names it leaves on disk are its own to document.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::fs {

// Numbers the staging files of one kind of writer within this process, from
// 0; safe to share between threads.
class StagingCounter {
 public:
  std::uint64_t next() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_{0};
};

// "{stem}.{process id}{ending}".
std::string staging_name(std::string_view stem, std::string_view ending);

// "{stem}.{process id}.{counter's next value}{ending}".
std::string staging_name(std::string_view stem, std::string_view ending, StagingCounter& counter);

}  // namespace qm::fs
