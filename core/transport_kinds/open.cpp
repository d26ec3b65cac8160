// Opening a transport by kind, and plugin discovery.
#include "core/transport_kinds/open.h"

#include <map>

#include <fmt/format.h>

#include "core/plugin/client.h"
#include "core/transport/names.h"
#include "platform/fs/metadata.h"
#include "platform/process/executable.h"
#include "platform/process/process.h"

namespace qm::transport_kinds {

namespace {

// A plugin is a regular file (links followed) we may execute: a file that
// cannot be started does not hide a plugin in a later directory.
bool is_plugin_file(const std::string& path) { return process::is_executable_file(path); }

// Starts the plugin at `path`, exactly that file, and serves the transport
// through it.
transport::Result<transport::SharedTransport> start_transport_plugin(const std::string& path,
                                                                     const transport::TransportConfig& config,
                                                                     Env& env) {
  // A failed start is handed back with its own error. On success plugin_transport takes over the
  // client, so nothing here keeps a hold on it.
  auto client = plugin::spawn_transport_plugin(path, config, env);
  if (!client) return std::unexpected(std::move(client.error()));
  return plugin::plugin_transport(std::move(*client));
}

}  // namespace

std::vector<std::string> path_dirs(const TransportKinds& kinds, Env& env) {
  // An explicit list replaces PATH instead of adding to it, and an empty list still counts as
  // explicit: then no directory is searched.
  if (kinds.plugin_dirs) return *kinds.plugin_dirs;
  // Empty elements are left out: a plugin is never started from wherever
  // the program happens to run.
  return process::path_directories(env.get("PATH").value_or(""));
}

std::optional<std::string> find_transport_plugin(const TransportKinds& kinds, std::string_view kind, Env& env) {
  const std::string name = fmt::format("{}{}", kPluginPrefix, kind);
  const std::string names[] = {name, name + ".exe"};
  // Directories are the outer loop, so their order outranks the spelling: with x.exe in /a and x
  // in /b, the one in /a is returned. Within one directory the bare name is tried first.
  for (const auto& dir : path_dirs(kinds, env))
    for (const auto& candidate : names)
      if (auto path = fs::join(dir, candidate); is_plugin_file(path)) return path;
  return std::nullopt;
}

std::string_view listed_origin_word(ListedKind::Origin origin) {
  switch (origin) {
    case ListedKind::Origin::Builtin: return "builtin";
    case ListedKind::Origin::Registered: return "registered";
    case ListedKind::Origin::Plugin: return "plugin";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "plugin";
}

std::vector<ListedKind> list_transport_plugins(const TransportKinds& kinds, Env& env) {
  std::vector<ListedKind> listed;
  // The map holds both origins mixed in byte order, so one pass per origin puts the built-in kinds
  // first and keeps that order within each group.
  for (auto origin : {KindOrigin::Builtin, KindOrigin::Registered})
    for (const auto& [kind, entry] : kinds.kinds)
      if (entry.origin == origin)
        listed.push_back({kind, std::nullopt,
                          origin == KindOrigin::Builtin ? ListedKind::Origin::Builtin : ListedKind::Origin::Registered});

  // Keyed by kind, so the plugins come out in byte order whatever directory they were found in,
  // and a kind already found can be recognised.
  std::map<std::string, std::string> plugins;
  for (const auto& dir : path_dirs(kinds, env)) {
    auto entries = fs::list_directory(dir);
    // A directory that cannot be read, such as a missing one on PATH, is passed over and does not
    // fail the listing.
    if (!entries) continue;
    for (const auto& entry : *entries) {
      std::string_view name = entry.name;
      if (!name.starts_with(kPluginPrefix)) continue;
      std::string_view kind = name.substr(kPluginPrefix.size());
      if (kind.size() >= 4 && kind.ends_with(".exe")) kind.remove_suffix(4);
      if (!transport::check_transport_kind(kind)) continue;
      if (kinds.find(kind) || plugins.contains(std::string(kind))) continue;
      auto path = fs::join(dir, name);
      // The kind is claimed only after this check, so a subdirectory or non-executable file of the
      // right name leaves it free for a later directory.
      if (!is_plugin_file(path)) continue;
      plugins.emplace(std::string(kind), std::move(path));
    }
  }
  for (auto& [kind, path] : plugins) listed.push_back({kind, std::move(path), ListedKind::Origin::Plugin});
  return listed;
}

transport::Result<transport::SharedTransport> open_transport(const TransportKinds& kinds,
                                                             const transport::TransportConfig& config, Env& env) {
  // The table is asked first, so a plugin file named after one of its kinds cannot take that kind
  // over.
  if (const KindEntry* entry = kinds.find(config.kind.text())) return entry->constructor(config, env);
  if (auto plugin = find_transport_plugin(kinds, config.kind.text(), env))
    return start_transport_plugin(*plugin, config, env);
  std::vector<std::string> words;
  // The directories are listed only on this failing path; a successful opening never pays for the
  // scan.
  for (const auto& listed : list_transport_plugins(kinds, env)) words.push_back(listed.kind);
  return std::unexpected(
      transport::TransportError(transport::TransportError::UnknownKind{config.kind.text(), fmt::format("{}", fmt::join(words, ", "))}));
}

}  // namespace qm::transport_kinds
