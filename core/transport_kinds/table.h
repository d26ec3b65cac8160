// `TransportKinds`: the table of transport kinds the process opens by
// itself, each with the constructor that turns the configuration's
// `transport` block into an open transport.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/config.h"
#include "core/transport/transport.h"
#include "platform/env/env.h"

namespace qm::transport_kinds {

enum class KindOrigin { Builtin, Registered };

// "builtin" or "registered", as the `transports` verb shows an origin.
std::string_view origin_word(KindOrigin origin);

// Each call opens a new transport object, which reaches the clock through
// `env` (it must outlive the transport).
using KindConstructor =
    std::function<transport::Result<transport::SharedTransport>(const transport::TransportConfig&, Env&)>;

struct KindEntry {
  KindOrigin origin = KindOrigin::Builtin;
  KindConstructor constructor;
};

struct TransportKinds {
  // Where plugins are looked for; absent: the directories of PATH.
  std::optional<std::vector<std::string>> plugin_dirs;
  // By kind word, in byte order.
  std::map<std::string, KindEntry, std::less<>> kinds;

  // The entry of exactly this word, or nullptr.
  const KindEntry* find(std::string_view kind) const;
};

// `local` and `memory`, both built in; no plugin directories.
TransportKinds builtin_transport_kinds();

}  // namespace qm::transport_kinds
