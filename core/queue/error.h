// `QueueError`, the failure of every queue operation, with its worded
// messages; callers tell the cases apart with `is` and `get_if`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/schema/registry.h"
#include "core/transport/error.h"
#include "core/transport/names.h"

namespace qm::queue {

class QueueError {
 public:
  // The transport's own text, with nothing added.
  struct Transport {
    transport::TransportError error;
  };
  // "{queue}: the record is not a {violation}".
  struct Invalid {
    transport::QueueName queue;
    schema::SchemaViolation violation;
  };
  // "{queue}: {registry error}".
  struct Registry {
    transport::QueueName queue;
    schema::RegistryError error;
  };
  // "{queue}: a record on this queue is a JSON object, and this is {kind}".
  struct NotAnObject {
    transport::QueueName queue;
    std::string_view kind;  // "null", "a boolean", "a number", "a string", "an array"
  };
  // "{queue}: the record does not read as this queue's record type: {reason}".
  struct RecordType {
    transport::QueueName queue;
    std::string reason;
  };
  // "{queue}: the queue has no id left to allocate; the last one, {last}, has already been queued".
  struct IdsExhausted {
    transport::QueueName queue;
    std::uint64_t last = 0;
  };
  // "{queue} is a plain queue, so it has no {missing}; only a queue whose ...".
  struct Plain {
    transport::QueueName queue;
    std::string_view missing;  // "pending slot to answer", "abandoned records", ...
  };
  // "{queue}: {message}".
  struct Pending {
    transport::QueueName queue;
    std::string message;
  };
  // "{queue}: {message}".
  struct Answer {
    transport::QueueName queue;
    std::string message;
  };
  // "{queue}: refused before anything was appended: {reason}".
  struct Refused {
    transport::QueueName queue;
    std::string reason;
  };
  // "{queue}: not appended, because it could not be judged: {why}".
  struct Unjudged {
    transport::QueueName queue;
    std::string why;
  };

  using Variant = std::variant<Transport, Invalid, Registry, NotAnObject, RecordType, IdsExhausted, Plain, Pending,
                               Answer, Refused, Unjudged>;

  QueueError(transport::TransportError e) : value_(Transport{std::move(e)}) {}
  QueueError(Transport v) : value_(std::move(v)) {}
  QueueError(Invalid v) : value_(std::move(v)) {}
  QueueError(Registry v) : value_(std::move(v)) {}
  QueueError(NotAnObject v) : value_(std::move(v)) {}
  QueueError(RecordType v) : value_(std::move(v)) {}
  QueueError(IdsExhausted v) : value_(std::move(v)) {}
  QueueError(Plain v) : value_(std::move(v)) {}
  QueueError(Pending v) : value_(std::move(v)) {}
  QueueError(Answer v) : value_(std::move(v)) {}
  QueueError(Refused v) : value_(std::move(v)) {}
  QueueError(Unjudged v) : value_(std::move(v)) {}

  const Variant& value() const { return value_; }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value_); }
  template <class T>
  bool is() const { return std::holds_alternative<T>(value_); }

  std::string message() const;

 private:
  Variant value_;
};

template <class T>
using QueueResult = std::expected<T, QueueError>;

// The missing things a plain queue is refused with.
inline constexpr std::string_view kPendingSlot = "pending slot to answer";
inline constexpr std::string_view kAbandonedRecords = "abandoned records";
inline constexpr std::string_view kListeners = "listeners that abandon and attend";
inline constexpr std::string_view kQuestions = "questions to ask or answer";

}  // namespace qm::queue
