/*
 * Looks queues up by name on the bus and decides where a record goes. Both `open_queue` and
 * `route_record` answer an unknown name with an error listing the declared queues. Routing only
 * returns the records with their target queues; it appends nothing.
 */
#include "core/exchange/open.h"

#include <fmt/core.h>

#include "core/queue/records.h"

namespace qm::exchange {

using bus::BusError;
using bus::BusResult;

BusResult<queue::RawQueue> open_queue(const bus::Bus& bus, const transport::QueueName& queue) {
  const queue::DeclaredQueue* declared = bus.find(queue);
  if (declared == nullptr) return std::unexpected(BusError::Undeclared{queue, bus.queue_names()});
  return queue::RawQueue(*declared, bus.transport, bus.registry);
}

BusResult<queue::RawQueue> open_queue(const bus::Bus& bus, Env& env, const transport::QueueName& queue) {
  BusResult<queue::RawQueue> opened = open_queue(bus, queue);
  // The callback holds `env` by reference, so `env` must outlive the returned queue.
  if (opened) {
    // A notice that cannot be written is let go: the operation stands either way.
    opened->set_notices(
        [&env](std::string_view notice) { (void)env.write_stderr(fmt::format("quillmere: {}\n", notice)); });
  }
  return opened;
}

BusResult<std::vector<bus::Routed>> route_record(const bus::Bus& bus, Env& env, const transport::QueueName& queue,
                                                 json::Value record) {
  const queue::DeclaredQueue* declared = bus.find(queue);
  if (declared == nullptr) return std::unexpected(BusError::Undeclared{queue, bus.queue_names()});
  // Only a plain, unnumbered queue accepts a bare string or number; the check comes before the
  // profile sees the record.
  const bool wants_object = declared->policy.has_state() || declared->numbered;
  if (wants_object && !record.is_object()) {
    return std::unexpected(queue::QueueError(queue::QueueError::NotAnObject{queue, queue::json_kind_word(record)}));
  }
  // Without a profile the record goes unchanged to the queue named, as a list of one.
  if (!bus.profile) {
    std::vector<bus::Routed> routed;
    routed.push_back(bus::Routed{queue, std::move(record)});
    return routed;
  }
  bus::RouteResult routed = bus.profile->route(env, queue, std::move(record), bus.grants);
  if (!routed) return std::unexpected(BusError::RouteRefused{queue, std::move(routed.error())});
  return std::move(*routed);
}

}  // namespace qm::exchange
