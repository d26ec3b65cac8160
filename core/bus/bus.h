// `Bus`: a configuration that passed every check, resolved against its profile,
// the combined schema registry and the open transport. What every queue verb
// works on. Nothing in it changes after resolution; the transport, registry,
// profile and validators are shared so queues opened on the bus hold their own
// handles. `resolve_profile` builds one from a `Config`; it opens the
// transport last, so a configuration that fails a check opens, creates and
// starts nothing.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bus/grants.h"
#include "core/bus/profile.h"
#include "core/config/config.h"
#include "core/config/error.h"
#include "core/config/validator_config.h"
#include "core/queue/declared_queue.h"
#include "core/schema/registry.h"
#include "core/transport/transport.h"
#include "core/transport_kinds/table.h"
#include "platform/env/env.h"

namespace qm::bus {

// One configured command validator, as the configuration's entry declares it
// once checked: what a validator run is made from.
struct ConfiguredValidator {
  std::vector<std::string> command;          // argv, the program first; never empty
  std::optional<config::CacheConfig> cache;  // the pass cache; none: never cached
  std::optional<config::When> when;          // none: applies to every record
};

using SharedValidator = std::shared_ptr<const ConfiguredValidator>;

struct Bus {
  std::string kind;  // the configuration's transport kind word
  Grants grants;     // the profile's grants as the configuration's authors narrowed them
  transport::SharedTransport transport;
  std::shared_ptr<const schema::SchemaRegistry> registry;       // the profile's, then the caller's
  SharedProfile profile;                                        // null: the configuration names none
  std::map<transport::QueueName, queue::DeclaredQueue> queues;  // every declared queue, by name
  // By queue, in configuration order; a queue no validator is `on` has no entry.
  std::map<transport::QueueName, std::vector<SharedValidator>> validators;

  // The queue's declaration, or nullptr.
  const queue::DeclaredQueue* find(const transport::QueueName& queue) const;
  // The declared queue names in name order joined by ", " (what a refusal
  // of an undeclared queue lists).
  std::string queue_names() const;
  // The queue's validators in configuration order (empty when it has none).
  const std::vector<SharedValidator>& validators_of(const transport::QueueName& queue) const;
};

// Checks `config` against the profile its `profile` key names (among `profiles`),
// `registry` (the registry directory and linked bundles the caller loaded;
// only read) and its validators, then opens its transport through `kinds`
// (a built-in kind, else a plugin found on the search path of `env`). The
// first failing check is the error.
std::expected<Bus, config::ConfigError> resolve_profile(const config::Config& config, Profiles profiles,
                                                        const transport_kinds::TransportKinds& kinds,
                                                        const schema::SchemaRegistry& registry, Env& env);

// The same checks over a transport the caller already opened; of the
// `transport` block only the kind word is read. On failure the handed
// transport is released.
std::expected<Bus, config::ConfigError> resolve_profile_over(const config::Config& config, Profiles profiles,
                                                             transport::SharedTransport transport,
                                                             const schema::SchemaRegistry& registry);

}  // namespace qm::bus
