// The section protocol: how a queue operation runs a body inside the
// transport's exclusive section over its queue, and the steps every change
// of a queue with state takes there (load, append each event line and fold
// it as it lands, re-seal, rewrite the projection).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/queue/document.h"
#include "core/queue/queue.h"

namespace qm::queue {

// The events an operation chose to append, in order.
using Events = std::vector<std::pair<QueueEvent, json::Value>>;
// What a state section appended: each record with the end of its line.
using Appended = std::vector<std::pair<json::Value, transport::Position>>;

// Runs `body(view)` in the queue's exclusive section and returns its outcome,
// a `std::expected` whose error is made from a `TransportError` when the
// section itself fails. The body runs at most once even when the transport
// calls it again, and it always reports success to the transport, so the
// section ends normally whatever the body found; its outcome travels in a
// slot of ours.
template <class Outcome, class Body>
Outcome run_exclusive(transport::Transport& transport, const transport::QueueName& queue, Body&& body) {
  using Error = typename Outcome::error_type;
  std::optional<Outcome> outcome;
  bool taken = false;
  auto shim = [&](transport::Transport& view) -> transport::Result<void> {
    if (taken) return {};
    taken = true;
    outcome.emplace(body(view));
    return {};
  };
  if (auto ran = transport.exclusive(queue, shim); !ran) return std::unexpected(Error(ran.error()));
  if (!outcome) {
    return std::unexpected(Error(transport::TransportError::Failed{
        "queue", "the transport's exclusive section never ran its body"}));
  }
  return std::move(*outcome);
}

template <class T, class Body>
QueueResult<T> run_section(transport::Transport& transport, const transport::QueueName& queue, Body&& body) {
  return run_exclusive<QueueResult<T>>(transport, queue, std::forward<Body>(body));
}

// The notice of a projection document that could not be written.
std::string projection_notice(const transport::QueueName& queue, const transport::DocumentName& projection,
                              const transport::TransportError& error);

// In the section: loads the state through the view, asks `choose(state)` for
// the events to append (it reads the state and leaves it as it is), appends
// and folds each, re-seals and writes the projection (also when nothing was
// appended; a write that fails is a notice).
template <class Choose>
QueueResult<Appended> change_state(RawQueue& queue, Choose&& choose) {
  return run_section<Appended>(queue.transport(), queue.name(), [&](transport::Transport& view) -> QueueResult<Appended> {
    const DeclaredQueue& declared = queue.declared();
    auto loaded = QueueState::load(declared, queue.conversion(), view);
    if (!loaded) return std::unexpected(QueueError(loaded.error()));
    QueueState& state = loaded->state;
    QueueResult<Events> events = choose(state);
    if (!events) return std::unexpected(std::move(events.error()));
    Appended appended;
    for (auto& [event, record] : *events) {
      // The line carries no `event` of the record's own, so fold the record
      // exactly as a later load will read it.
      if (json::Object* object = record.if_object()) object->erase("event");
      const std::string line = event_record(event, record);
      auto position = view.append(queue.name(), line);
      if (!position) return std::unexpected(QueueError(position.error()));
      QueueState::apply(declared, queue.conversion(), state, event, record);
      state.accounted = *position;
      if (state.exact) state.exact = reads_back(line, record, queue.conversion());
      appended.emplace_back(std::move(record), *position);
    }
    const std::optional<transport::DocumentName>& projection = declared.policy.projection;
    if (!projection) {
      state.seal = reseal(state);
      return appended;
    }
    // The log is the truth and the document a cache of it: what landed has
    // happened, and the next load folds whatever the document missed. So a
    // document that cannot be written is told, not failed on.
    auto written = view.replace_document(queue.name(), *projection, seal_and_render(state));
    if (written) {
      remember(std::move(state));
    } else {
      queue.notice(projection_notice(queue.name(), *projection, written.error()));
    }
    return appended;
  });
}

}  // namespace qm::queue
