// The check of a transport block's further keys.
#include "core/transport/config.h"

#include <fmt/core.h>

namespace qm::transport {

Result<void> refuse_extra_transport_keys(const TransportConfig& config) {
  if (config.extra.empty()) return {};
  const std::string& kind = config.kind.text();
  return std::unexpected(TransportError::Open{
      kind, fmt::format("transport.{} is not a key the {} transport takes", config.extra[0].key, kind)});
}

}  // namespace qm::transport
