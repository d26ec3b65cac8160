// How the configuration's `transport` block is read onto `TransportConfig`:
// `kind` (held to the kind rule as it is read), `dir`, and every further key
// kept in order with its value, for the kind that opens the transport.
#pragma once

#include "core/transport/config.h"
#include "core/transport/schema.h"
#include "platform/record/describe.h"

namespace qm::transport {

inline auto describe(record::Tag<TransportConfig>) {
  using namespace record;
  return record_type<TransportConfig>(
             "TransportConfig",
             "The `transport` block of a configuration: the kind, the directory a\ndirectory-backed transport keeps "
             "its queues in, and whatever else the kind\ntakes.",
             field("kind", &TransportConfig::kind,
                   "The kind: `local`, `memory`, or a kind registered in-process or served\nby a plugin."),
             field("dir", &TransportConfig::dir, "The directory a directory-backed transport keeps its queues in."))
      .keep_extras(&TransportConfig::extra);
}

}  // namespace qm::transport
