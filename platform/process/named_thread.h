// A detached thread with a name, whose failure comes back as a value: an
// exception that escapes its body is handed as text to a failure callback on
// the same thread, instead of ending the program.
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace qm::process {

// Starts `body` on a new thread named `name` (Linux keeps its first 15
// bytes) and lets it run on its own: nobody joins it. When `body` throws,
// `on_failure` gets the failure's text ("out of memory" for a failed
// allocation); whatever `on_failure` throws in turn is dropped. Fails with
// the system's error text when the thread cannot be started.
std::expected<void, std::string> start_detached_thread(const std::string& name, std::move_only_function<void()> body,
                                                       std::move_only_function<void(const std::string&)> on_failure);

}  // namespace qm::process
