// The Bus and the resolution of a configuration into one.
#include "core/bus/bus.h"

#include <fmt/format.h>

#include "core/transport_kinds/open.h"

namespace qm::bus {

namespace {

using config::Config;
using config::ConfigError;
using transport::QueueName;

using QueueMap = std::map<QueueName, queue::DeclaredQueue>;
using ValidatorMap = std::map<QueueName, std::vector<SharedValidator>>;

// The map is ordered by name, so the list in a message does not depend on the order of
// declaration.
std::string joined_names(const QueueMap& queues) {
  std::string out;
  for (const auto& [name, declared] : queues) {
    if (!out.empty()) out += ", ";
    out += name.text();
  }
  return out;
}

// Step 1: the profile the configuration names, or none.
std::expected<SharedProfile, ConfigError> find_profile(const Config& config, Profiles profiles) {
  // Success with a null pointer means that no profile was asked for, so callers test the pointer
  // as well as the result.
  if (!config.profile) return SharedProfile{};
  std::vector<std::string> names;
  for (const auto& profile : profiles) {
    std::string name = profile->name();
    if (name == *config.profile) return profile;
    // The names are collected for the refusal, which is reached only after every profile has been
    // compared and so lists them all.
    names.push_back(std::move(name));
  }
  return std::unexpected(ConfigError::Profile{*config.profile, fmt::format("{}", fmt::join(names, ", "))});
}

// Step 3 for one entry: every key the block sets replaces the declared value.
void merge(queue::DeclaredQueue& declared, const config::QueueConfig& block) {
  // Each test asks whether the key is set, not what it holds: a configured `hold_pending` of false
  // still replaces a declared true. A key left out keeps the declared value, so a block can
  // replace a setting but not remove one.
  const auto& policy = block.policy;
  if (policy.supersede_on) declared.policy.supersede_on = policy.supersede_on;
  if (policy.hold_pending) declared.policy.hold_pending = *policy.hold_pending;
  if (policy.blocking_first) declared.policy.blocking_first = *policy.blocking_first;
  if (policy.projection) declared.policy.projection = policy.projection;
  if (block.schema) declared.schema = block.schema;
  if (block.answers) declared.answers = block.answers;
  if (block.claims) declared.claims = block.claims;
  if (block.numbered) declared.numbered = *block.numbered;
  if (block.consumers) declared.consumers = *block.consumers;
}

// Steps 2 and 3: the profile's declarations, then the configured blocks.
QueueMap declare_queues(const Config& config, const SharedProfile& profile) {
  QueueMap queues;
  if (profile)
    for (auto& declared : profile->queues()) {
      // The name is copied out first because the whole declaration, its name included, is moved
      // into the map. If a profile declares a name twice, the later declaration replaces the
      // earlier.
      QueueName name = declared.name;
      queues.insert_or_assign(std::move(name), std::move(declared));
    }
  for (const auto& [name, block] : config.queues) {
    auto it = queues.find(name);
    // A queue the profile does not know starts from a plain declaration, so a block alone is
    // enough to declare one.
    if (it == queues.end()) it = queues.emplace(name, queue::DeclaredQueue(name)).first;
    merge(it->second, block);
  }
  return queues;
}

// Two queues keeping their state in one document would overwrite each
// other's: a configured projection may not be one another queue keeps.
std::expected<void, ConfigError> check_projections(const Config& config, const QueueMap& queues) {
  // The outer loop walks the configured blocks but the inner one walks the merged queues, so a
  // clash with a projection that came from the profile is found too.
  for (const auto& [name, block] : config.queues) {
    if (!block.policy.projection) continue;
    for (const auto& [other, declared] : queues) {
      if (other == name || declared.policy.projection != block.policy.projection) continue;
      // Puts the two names in order, so the message reads the same whichever block is at fault. If
      // the block of `b` repeats the projection of the profile's `a`, the path names `b` while the
      // text says `a` and `b`.
      const auto& [first, second] = other < name ? std::pair(&other, &name) : std::pair(&name, &other);
      return std::unexpected(ConfigError::Invalid{
          fmt::format("queues.{}.policy.projection", name.text()),
          fmt::format("queues `{}` and `{}` both name `{}` as their projection; each queue keeps its state in a "
                      "document of its own",
                      first->text(), second->text(), block.policy.projection->text())});
    }
  }
  return {};
}

// Step 4: the profile's schemas, then every schema of the handed registry.
std::expected<schema::SchemaRegistry, ConfigError> combine_registry(const SharedProfile& profile,
                                                                    const schema::SchemaRegistry& handed) {
  // Without a profile the handed registry is the whole of it; a copy shares
  // its compiled validators instead of compiling each document again.
  if (!profile) return handed;
  // Works on a copy, so the additions below leave the profile's own registry alone.
  schema::SchemaRegistry combined = profile->schemas();
  // The ids come from `handed` itself, which is why the result of `get` is used without a test for
  // null.
  for (const auto& id : handed.ids()) {
    if (auto added = combined.register_schema(id, handed.get(id)->document); !added)
      return std::unexpected(ConfigError::Invalid{"registry", added.error().message()});
  }
  return combined;
}

// Step 5: every queue's schema is registered and its answers queue declared.
std::expected<void, ConfigError> check_queues(const QueueMap& queues, const schema::SchemaRegistry& registry) {
  // Needs the merged queues and the combined registry: a block may name a schema from either
  // source, and an answers queue may be declared by the profile or by any block. A queue that sets
  // neither key passes.
  for (const auto& [name, declared] : queues) {
    if (declared.schema && !registry.get(*declared.schema))
      return std::unexpected(ConfigError::Invalid{
          fmt::format("queues.{}.schema", name.text()),
          fmt::format("{} is not a schema this layout registers; it registers: {}", *declared.schema,
                      fmt::join(registry.ids(), ", "))});
    if (declared.answers && !queues.contains(*declared.answers))
      return std::unexpected(
          ConfigError::Invalid{fmt::format("queues.{}.answers", name.text()),
                               fmt::format("`{}` is not a queue this configuration declares", declared.answers->text())});
  }
  return {};
}

// Step 8: each validator is `on` a declared queue; its settings are checked.
std::expected<ValidatorMap, ConfigError> attach_validators(const Config& config, const QueueMap& queues) {
  ValidatorMap validators;
  // The index goes into the error paths and counts from 0, so a fault in the first entry is
  // reported under `validators[0]`. Validators of one queue keep the order of the configuration,
  // and a queue without any gets no entry in the map.
  for (std::size_t i = 0; i < config.validators.size(); ++i) {
    const auto& entry = config.validators[i];
    if (!queues.contains(entry.on))
      return std::unexpected(ConfigError::Invalid{
          fmt::format("validators[{}].on", i),
          fmt::format("`{}` is not a queue this configuration declares; it declares: {}", entry.on.text(),
                      joined_names(queues))});
    auto settings = config::check_validator_config(entry, i);
    if (!settings) return std::unexpected(ConfigError::Invalid{fmt::format("validators[{}]", i), settings.error()});
    // The checked settings are local and can be moved from, but `when` is copied because the
    // configuration is const.
    validators[entry.on].push_back(std::make_shared<const ConfiguredValidator>(
        ConfiguredValidator{std::move(settings->command), std::move(settings->cache), entry.when}));
  }
  return validators;
}

// Steps 1 to 8 and 10, with the transport left for the caller to put in.
std::expected<Bus, ConfigError> resolve_checks(const Config& config, Profiles profiles,
                                               const schema::SchemaRegistry& handed) {
  // The profile comes first because the queues, the registry and the grants all start from it. The
  // queues must be merged before anything that looks a queue up. The first failure ends the run,
  // so one error is reported even if the configuration has several.
  auto profile = find_profile(config, profiles);
  if (!profile) return std::unexpected(std::move(profile.error()));
  QueueMap queues = declare_queues(config, *profile);
  if (auto shared = check_projections(config, queues); !shared) return std::unexpected(std::move(shared.error()));
  auto registry = combine_registry(*profile, handed);
  if (!registry) return std::unexpected(std::move(registry.error()));
  if (auto checked = check_queues(queues, *registry); !checked) return std::unexpected(std::move(checked.error()));
  // Without a profile the grants start empty; the configured authors are then applied on top, in
  // place.
  Grants grants = *profile ? (*profile)->grants() : Grants{};
  if (auto applied = apply_authors(grants, config.authors); !applied)
    return std::unexpected(std::move(applied.error()));
  auto validators = attach_validators(config, queues);
  if (!validators) return std::unexpected(std::move(validators.error()));

  // Filled only after the last check, so a failure never leaves a half-built bus. The profile
  // pointer is moved here and not sooner, because the registry and the grants are read through it
  // above.
  Bus bus;
  bus.kind = config.transport.kind.text();
  bus.grants = std::move(grants);
  bus.registry = std::make_shared<const schema::SchemaRegistry>(std::move(*registry));
  bus.profile = std::move(*profile);
  bus.queues = std::move(queues);
  bus.validators = std::move(*validators);
  return bus;
}

}  // namespace

// The pointer leads into the bus's own map: it is null for an undeclared queue and valid only
// while that entry exists.
const queue::DeclaredQueue* Bus::find(const QueueName& queue) const {
  auto it = queues.find(queue);
  return it == queues.end() ? nullptr : &it->second;
}

std::string Bus::queue_names() const { return joined_names(queues); }

// The shared empty list gives the returned reference something lasting to refer to. An undeclared
// queue and one without validators look the same to the caller.
const std::vector<SharedValidator>& Bus::validators_of(const QueueName& queue) const {
  static const std::vector<SharedValidator> none;
  auto it = validators.find(queue);
  return it == validators.end() ? none : it->second;
}

// A configuration that fails a check leaves no transport behind, because opening is the last step.
// A failure there is reported as a transport error, apart from the errors of the checks.
std::expected<Bus, ConfigError> resolve_profile(const Config& config, Profiles profiles,
                                                const transport_kinds::TransportKinds& kinds,
                                                const schema::SchemaRegistry& registry, Env& env) {
  auto bus = resolve_checks(config, profiles, registry);
  if (!bus) return bus;
  // Only now, with every check passed, is anything opened or created.
  auto opened = transport_kinds::open_transport(kinds, config.transport, env);
  if (!opened) return std::unexpected(ConfigError::Transport{std::move(opened.error())});
  bus->transport = std::move(*opened);
  return bus;
}

// Runs the same checks but uses a transport the caller already has. The `kind` of the bus still
// comes from the configuration, not from the transport handed in.
std::expected<Bus, ConfigError> resolve_profile_over(const Config& config, Profiles profiles,
                                                     transport::SharedTransport transport,
                                                     const schema::SchemaRegistry& registry) {
  auto bus = resolve_checks(config, profiles, registry);
  if (!bus) return bus;  // `transport` is released as it goes out of scope
  bus->transport = std::move(transport);
  return bus;
}

}  // namespace qm::bus
