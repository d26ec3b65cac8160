/*
 * Supplies the consumer list that holds just the default name.
 */
#include "core/bus/declared_queue.h"

namespace qm::bus {

std::vector<transport::ConsumerName> default_consumers() { return {transport::ConsumerName::DEFAULT}; }

}  // namespace qm::bus
