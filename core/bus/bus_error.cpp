/*
 * Turns each alternative of the error's variant into one line of text by visiting it with a set of
 * lambdas.
 */
#include "core/bus/bus_error.h"

#include <fmt/core.h>

namespace qm::bus {
namespace {

// Merges the lambdas' call operators into one overload set, so `std::visit` does not compile when
// an alternative has no handler.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string BusError::message() const {
  return std::visit(
      Overloaded{
          [](const Undeclared& e) {
            return fmt::format("`{}` is not a queue this configuration declares; it declares: {}", e.queue.text(),
                               e.declared);
          },
          [](const NotAsked& e) { return fmt::format("{} is not a queue a question is asked on: {}", e.queue.text(), e.reason); },
          [](const RouteRefused& e) { return fmt::format("{}: {}", e.queue.text(), e.refusal); },
          [](const Unbound& e) { return fmt::format("{}: {}", e.context, e.reason); },
          [](const Queue& e) { return e.error.message(); },
      },
      value_);
}

}  // namespace qm::bus
