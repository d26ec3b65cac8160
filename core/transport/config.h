// `TransportConfig`, the configuration's `transport` block as the kinds read
// it, and the check of keys a built-in kind does not take.
#pragma once

#include <optional>
#include <string>

#include "core/transport/error.h"
#include "core/transport/names.h"
#include "platform/json/value.h"

namespace qm::transport {

struct TransportConfig {
  TransportKind kind;
  // Used as given; a relative path is relative to the working directory.
  std::optional<std::string> dir;
  // Every further key of the block with its value, in the block's order.
  json::Object extra;
};

// Nothing when the block holds only `kind` and `dir`; otherwise Open with
// "transport.{} is not a key the {} transport takes" naming the first further key.
Result<void> refuse_extra_transport_keys(const TransportConfig& config);

}  // namespace qm::transport
