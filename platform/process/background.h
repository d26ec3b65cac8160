// A function run on a thread of its own while the caller goes on with other
// work, and waited for later: two independent reads side by side. What the
// function does is as if the caller had called it at `wait`: its results
// come back through what it captured, and an exception it throws is thrown
// again from `wait` on the caller's thread. When no thread can be started,
// the function runs on the caller's thread, at `wait`.
#pragma once

#include <exception>
#include <functional>
#include <thread>

namespace qm::process {

class Background {
 public:
  explicit Background(std::move_only_function<void()> body);
  // Waits for the function, as `wait` does, dropping what it threw.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Returns once the function has returned; the first call rethrows what it
  // threw.
  void wait();

 private:
  void run();

  std::move_only_function<void()> body_;
  std::thread thread_;
  std::exception_ptr thrown_;
  bool waited_ = false;
};

}  // namespace qm::process
