// Messages and classes of queue errors.
#include "core/queue/error.h"

#include <fmt/core.h>

namespace qm::queue {

namespace {

// Words a queue error by visiting the variant it holds and picking the overload for that case.
// Each overload builds its text from the fields of its own case, so rewording one leaves callers
// that branch with `is` or `get_if` unaffected. A new alternative in the variant needs an overload
// here, or the visit does not compile.
struct Render {
  // This case carries no queue name, so none can be put in front as the others do.
  std::string operator()(const QueueError::Transport& e) const { return e.error.message(); }
  std::string operator()(const QueueError::Invalid& e) const {
    return fmt::format("{}: the record is not a {}", e.queue.text(), e.violation.message());
  }
  std::string operator()(const QueueError::Registry& e) const {
    return fmt::format("{}: {}", e.queue.text(), e.error.message());
  }
  std::string operator()(const QueueError::NotAnObject& e) const {
    // `kind` brings its own article: "an array" ends the message as "and this is an array".
    return fmt::format("{}: a record on this queue is a JSON object, and this is {}", e.queue.text(), e.kind);
  }
  std::string operator()(const QueueError::RecordType& e) const {
    return fmt::format("{}: the record does not read as this queue's record type: {}", e.queue.text(), e.reason);
  }
  std::string operator()(const QueueError::IdsExhausted& e) const {
    return fmt::format("{}: the queue has no id left to allocate; the last one, {}, has already been queued",
                       e.queue.text(), e.last);
  }
  std::string operator()(const QueueError::Plain& e) const {
    // The name is the sentence's subject here, not a prefix, and `missing` must read on after "it
    // has no", as "abandoned records" does.
    return fmt::format(
        "{} is a plain queue, so it has no {}; only a queue whose policy holds pending records, claims blocking "
        "records first, supersedes or keeps a projection does",
        e.queue.text(), e.missing);
  }
  std::string operator()(const QueueError::Pending& e) const { return fmt::format("{}: {}", e.queue.text(), e.message); }
  std::string operator()(const QueueError::Answer& e) const { return fmt::format("{}: {}", e.queue.text(), e.message); }
  std::string operator()(const QueueError::Refused& e) const {
    return fmt::format("{}: refused before anything was appended: {}", e.queue.text(), e.reason);
  }
  std::string operator()(const QueueError::Unjudged& e) const {
    return fmt::format("{}: not appended, because it could not be judged: {}", e.queue.text(), e.why);
  }
};

}  // namespace

std::string QueueError::message() const { return std::visit(Render{}, value_); }

}  // namespace qm::queue
