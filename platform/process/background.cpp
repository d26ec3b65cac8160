/*
 * The constructor starts `run` on a thread when it can; `wait` joins that thread or calls `run`
 * itself, and reads `thrown_` only after `run` is done.
 */
#include "platform/process/background.h"

#include <system_error>
#include <utility>

namespace qm::process {

Background::Background(std::move_only_function<void()> body) : body_(std::move(body)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread: `wait` runs the function.
  }
}

Background::~Background() {
  try {
    wait();
  } catch (...) {
    // Dropped, as the destructor's contract says.
  }
}

void Background::run() {
  try {
    body_();
  } catch (...) {
    thrown_ = std::current_exception();
  }
}

void Background::wait() {
  if (waited_) return;
  // Set before anything can throw, so the destructor's `wait` returns at once after one that
  // rethrew.
  waited_ = true;
  if (thread_.joinable()) {
    thread_.join();
  } else {
    run();
  }
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

}  // namespace qm::process
