/*
 * Gathers the names to report, then opens each queue and reads its status one after another. The
 * first failure ends the call and drops the reports already made.
 */
#include "core/exchange/status_operation.h"

#include "core/exchange/open.h"

namespace qm::exchange {

using bus::BusResult;

BusResult<std::vector<queue::QueueStatus>> queue_statuses(const bus::Bus& bus,
                                                          const std::optional<transport::QueueName>& queue) {
  std::vector<transport::QueueName> names;
  if (queue) {
    names.push_back(*queue);
  } else {
    // Nothing sorts later, so the report keeps the iteration order of `bus.queues`.
    for (const auto& [name, declared] : bus.queues) names.push_back(name);
  }
  std::vector<queue::QueueStatus> report;
  for (const transport::QueueName& name : names) {
    auto opened = open_queue(bus, name);
    if (!opened) return std::unexpected(std::move(opened.error()));
    auto status = opened->status();
    if (!status) return std::unexpected(std::move(status.error()));
    report.push_back(std::move(*status));
  }
  return report;
}

}  // namespace qm::exchange
