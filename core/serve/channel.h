// A bounded, in-process channel from one sending thread to one receiving
// thread, items delivered in the order sent. A sender waits while the
// channel is full, so a fast writer cannot grow our memory without limit;
// once the receiving end is gone every send fails at once. The channel is
// closed when the sender says so and the receiver has taken every item.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qm::serve {

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // False when the receiving end is gone (the item is dropped).
  bool send(T item) {
    std::unique_lock lock(mutex_);
    auto has_room = [&] { return receiver_gone_ || items_.size() < capacity_; };
    if (!has_room()) {
      ++waits_for_room_;
      room_.wait(lock, has_room);
    }
    if (receiver_gone_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  // The sender will send nothing more.
  void close_sending() {
    std::lock_guard lock(mutex_);
    sender_done_ = true;
    ready_.notify_all();
  }

  // The receiver takes nothing more: waiting and later senders give up.
  void close_receiving() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    items_.clear();
    room_.notify_all();
  }

  // How many times a sender has found the channel full and waited for room:
  // a test that sees the count grow knows the sender is waiting now.
  std::size_t waits_for_room() {
    std::lock_guard lock(mutex_);
    return waits_for_room_;
  }

  enum class Status { Item, Closed, TimedOut };
  struct Received {
    Status status = Status::Closed;
    std::optional<T> item;
  };

  // The next item; waits at most `wait` when given, else without limit.
  Received receive(std::optional<std::chrono::nanoseconds> wait) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !items_.empty() || sender_done_; };
    if (wait) {
      if (!ready_.wait_for(lock, *wait, ready)) return {Status::TimedOut, std::nullopt};
    } else {
      ready_.wait(lock, ready);
    }
    if (items_.empty()) return {Status::Closed, std::nullopt};
    Received got{Status::Item, std::move(items_.front())};
    items_.pop_front();
    room_.notify_one();
    return got;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  std::size_t capacity_;
  std::size_t waits_for_room_ = 0;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
};

}  // namespace qm::serve
