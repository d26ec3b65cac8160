// `BusError`, the failure of an operation on an opened bus (opening a queue,
// sending, asking, replying). The command line and the serving code show it
// through `message()`; the command line's class for each case is in its
// error table.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "core/queue/error.h"
#include "core/transport/names.h"

namespace qm::bus {

class BusError {
 public:
  // "`{queue}` is not a queue this configuration declares; it declares: {declared}".
  struct Undeclared {
    transport::QueueName queue;
    std::string declared;  // the declared names in name order, joined by ", "
  };
  // "{queue} is not a queue a question is asked on: {reason}".
  struct NotAsked {
    transport::QueueName queue;
    std::string reason;
  };
  // "{queue}: {refusal}": the profile's route hook refused the record.
  struct RouteRefused {
    transport::QueueName queue;
    std::string refusal;
  };
  // "{context}: {reason}": an ask or a reply that binds to no question.
  struct Unbound {
    std::string context;
    std::string reason;
  };
  // The queue error's own text.
  struct Queue {
    queue::QueueError error;
  };

  using Variant = std::variant<Undeclared, NotAsked, RouteRefused, Unbound, Queue>;

  BusError(Undeclared v) : value_(std::move(v)) {}
  BusError(NotAsked v) : value_(std::move(v)) {}
  BusError(RouteRefused v) : value_(std::move(v)) {}
  BusError(Unbound v) : value_(std::move(v)) {}
  BusError(queue::QueueError e) : value_(Queue{std::move(e)}) {}
  BusError(transport::TransportError e) : value_(Queue{queue::QueueError(std::move(e))}) {}

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }

  std::string message() const;

 private:
  Variant value_;
};

template <class T>
using BusResult = std::expected<T, BusError>;

}  // namespace qm::bus
