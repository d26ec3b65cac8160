// `QueueStatus`, what one queue holds as the `status` verb reports it, and
// its two renderings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/transport/names.h"
#include "core/transport/position.h"
#include "platform/json/value.h"

namespace qm::queue {

struct QueueStatus {
  transport::QueueName queue;
  bool events = false;       // a queue with state
  std::uint64_t records = 0;  // every record the log holds, readable or not
  std::vector<json::Value> waiting;
  std::optional<json::Value> pending;
  std::optional<transport::Position> pending_position;  // present exactly when `pending` is
  std::vector<json::Value> abandoned;  // the abandoned waiting entries, then the pending record
  std::uint64_t unread = 0;            // waiting entries that are not abandoned
  std::map<transport::ConsumerName, std::optional<transport::Position>> cursors;

  // The object of the JSON report: keys queue, events, records, waiting,
  // pending (null when none), pending_position (left out when none),
  // abandoned, unread, cursors (a position or null each).
  json::Value to_json() const;
  // "{queue} records={} waiting={} pending={} abandoned={} unread={}\n", then
  // "  cursor {consumer}={position or -}\n" for each consumer.
  std::string to_text() const;
};

// Copies of the abandoned entries of `waiting`, then of `pending`.
std::vector<json::Value> abandoned_entries(const std::vector<json::Value>& waiting,
                                           const std::optional<json::Value>& pending);

}  // namespace qm::queue
