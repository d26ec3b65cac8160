/*
 * Failures are caught in two places: the outer `try` turns one on the calling thread into the
 * returned error, while those inside the lambda handle what the body, then the callback, throws on
 * the new thread.
 */
#include "platform/process/named_thread.h"

#include <pthread.h>

#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "platform/fs/error.h"

namespace qm::process {
namespace {

// The text of the exception being handled.
std::string failure_text() {
  try {
    // Rethrows the exception in flight to sort it by type, so this may only be called from within
    // a handler.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown failure";
  }
}

}  // namespace

std::expected<void, std::string> start_detached_thread(const std::string& name, std::move_only_function<void()> body,
                                                       std::move_only_function<void(const std::string&)> on_failure) {
  try {
    std::thread thread([name = name.substr(0, 15), body = std::move(body), on_failure = std::move(on_failure)]() mutable {
      (void)pthread_setname_np(pthread_self(), name.c_str());
      try {
        body();
      } catch (...) {
        // An exception that left the thread's function would call `std::terminate`, so the
        // callback is guarded too.
        try {
          on_failure(failure_text());
        } catch (...) {
          // Nothing is left to tell: the thread ends quietly rather than the program.
        }
      }
    });
    // Destroying a `std::thread` that is still joinable would also terminate the program.
    thread.detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(fs::system_error_text(e.code().value()));
  } catch (...) {
    return std::unexpected(failure_text());
  }
}

}  // namespace qm::process
