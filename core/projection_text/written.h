// What this process keeps of the projection documents it wrote: the states
// it last wrote, each with the bytes it wrote, so that a load that reads the
// same bytes takes the state instead of reading and sealing them again; and
// the storage of a document no state holds any more, for the next one to be
// written into, as its pages are the process's already. A document's bytes
// alone decide the state a load reads from it (under the identity
// conversion), so neither changes a result, only what it costs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::queue {

// The states last written, for a state type whose `waiting.text()` is the
// document it was written as (a `WaitingList`'s).
template <class State>
class WrittenStates {
 public:
  // The process's one list. Never destroyed: a process that ends holding a
  // large state does not spend its last moments taking it apart.
  static WrittenStates& of_process() {
    static auto* states = new WrittenStates;
    return *states;
  }

  // The state written as exactly `document`, taken out of the list.
  std::optional<State> take(std::string_view document) {
    std::lock_guard lock(mutex_);
    for (auto it = states_.begin(); it != states_.end(); ++it) {
      if (it->waiting.text() == document) {
        State state = std::move(*it);
        states_.erase(it);
        return state;
      }
    }
    return std::nullopt;
  }

  void keep(State state) {
    std::lock_guard lock(mutex_);
    std::erase_if(states_, [&](const State& kept) { return kept.waiting.text() == state.waiting.text(); });
    if (states_.size() == kKept) states_.erase(states_.begin());
    states_.push_back(std::move(state));
  }

 private:
  // A few queues at once, as when a reply binds a question queue and its
  // answers queue.
  static constexpr std::size_t kKept = 4;
  std::mutex mutex_;
  std::vector<State> states_;  // the newest last
};

// This thread's spare document storage, empty when there is none.
inline std::string& spare_document() {
  thread_local std::string spare;
  return spare;
}

// Keeps the document's storage as the spare when no one else holds it.
inline void spare(std::shared_ptr<const std::string> document) {
  // Every document is made as a mutable string; this one is ours alone.
  if (document && document.use_count() == 1) spare_document() = std::move(*std::const_pointer_cast<std::string>(document));
}

}  // namespace qm::queue
