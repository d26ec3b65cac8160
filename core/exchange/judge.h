// Turning a verdict of the command validators into the queue's refusal.
#pragma once

#include <optional>

#include "core/queue/error.h"
#include "core/transport/names.h"
#include "core/validator/verdict.h"

namespace qm::exchange {

// Nothing for a pass; Refused or Unjudged naming `queue` otherwise.
std::optional<queue::QueueError> verdict_to_error(const validator::Verdict& verdict,
                                                  const transport::QueueName& queue);

}  // namespace qm::exchange
