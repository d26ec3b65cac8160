// Two queues that keep their state in one projection document would
// overwrite each other's state; the configuration may not set that up.
#pragma once

#include <optional>

#include "core/config/config.h"
#include "platform/json/located.h"
#include "platform/record/error.h"

namespace qm::config {

// The refusal of the later queue (in name order) whose configured
// `projection` an earlier queue names too, located at its policy block in
// `document`, the text `config` was read from.
std::optional<record::RecordError> check_shared_projections(const Config& config,
                                                            const json::LocatedDocument& document);

}  // namespace qm::config
