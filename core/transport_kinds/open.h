// Opening a transport by kind, and finding the plugins that serve kinds the
// process does not. A kind of the table is opened by its constructor; any
// other kind is served by the executable `quillmere-transport-<kind>` found
// on the plugin directories (by default the directories of PATH). Discovery
// reads only names and metadata; it never starts anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transport/config.h"
#include "core/transport/transport.h"
#include "core/transport_kinds/table.h"
#include "platform/env/env.h"

namespace qm::transport_kinds {

// "quillmere-transport-": a plugin's file name is this prefix and its kind.
inline constexpr std::string_view kPluginPrefix = "quillmere-transport-";

// The directories plugins are looked for in: the table's explicit list when
// it has one, else PATH split at ':' in order, empty elements left out
// (none when PATH is unset).
std::vector<std::string> path_dirs(const TransportKinds& kinds, Env& env);

// The first executable regular file (following links) named "quillmere-transport-<kind>"
// or that name with ".exe", directory by directory; nothing when none is.
std::optional<std::string> find_transport_plugin(const TransportKinds& kinds, std::string_view kind, Env& env);

// One kind this build can open.
struct ListedKind {
  enum class Origin { Builtin, Registered, Plugin };
  std::string kind;
  std::optional<std::string> path;  // a plugin's file
  Origin origin = Origin::Builtin;
};

// "builtin", "registered" or "plugin".
std::string_view listed_origin_word(ListedKind::Origin origin);

// Every kind: the table's built-in kinds, then its registered kinds (each
// group in byte order), then the plugins found, in byte order of their kind;
// a plugin for a kind the table serves is never listed, and of two files for
// one kind the first directory's wins.
std::vector<ListedKind> list_transport_plugins(const TransportKinds& kinds, Env& env);

// Opens the transport `config` describes: the table's constructor for its
// kind (its result unchanged), else the plugin found for it, else
// TransportError::UnknownKind listing every kind this build can open.
transport::Result<transport::SharedTransport> open_transport(const TransportKinds& kinds,
                                                             const transport::TransportConfig& config, Env& env);

}  // namespace qm::transport_kinds
