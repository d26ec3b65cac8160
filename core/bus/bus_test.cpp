/*
 * Resolves small YAML configurations and checks either the resulting `Bus` or the text of the
 * refusal. A test first fills the fixture's registry and fake environment as it needs, then goes
 * through `resolve` or `refusal`. Refusals are compared whole where the wording matters and by
 * their leading key where only the order of the checks does. The tests that touch the disk work in
 * temporary directories and look for a created directory or a marker file to tell whether a
 * transport was opened. The last test follows a transport's lifetime through a weak pointer.
 */
#include "core/bus/bus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/bus/test_profile.h"
#include "core/transport/memory.h"
#include "core/transport_kinds/table.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::bus {
namespace {

using testing::config_of;
using testing::doc;
using transport::QueueName;

// GoogleTest builds a new fixture for each test, so schemas registered in `handed` and variables
// set in `env` do not carry over.
class Resolve : public ::testing::Test {
 protected:
  // A kind outside the built-in table is looked up on the `PATH` of `env`, so tests steer plugin
  // discovery without touching the real environment.
  std::expected<Bus, config::ConfigError> resolve(std::string_view yaml) {
    return resolve_profile(config_of(yaml), profiles, transport_kinds::builtin_transport_kinds(), handed, env);
  }
  // An unexpected success is recorded as a failure and gives an empty string, because `error()`
  // may not be read from a result that holds a value. Callers can still take `substr(0, n)` of it.
  std::string refusal(std::string_view yaml) {
    auto bus = resolve(yaml);
    EXPECT_FALSE(bus.has_value()) << yaml;
    return bus ? std::string() : bus.error().message();
  }
  // `queues` is a map, so the names come out in name order whatever order the YAML lists them in;
  // expected lists must be sorted.
  static std::vector<std::string> names(const Bus& bus) {
    std::vector<std::string> out;
    for (const auto& [name, declared] : bus.queues) out.push_back(name.text());
    return out;
  }

  std::vector<SharedProfile> profiles = testing::test_profiles();
  // Stands for the schemas the caller loaded. Resolution combines them with the profile's own, so
  // the bus's registry can hold more than this one.
  schema::SchemaRegistry handed;
  FakeEnv env;
};

TEST_F(Resolve, ConfigurationWithoutProfileStandsAlone) {
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("extra", "thing", 1), doc(R"({"type":"string"})")));
  auto bus = resolve("version: 1\ntransport: {kind: memory}\n");
  ASSERT_TRUE(bus) << bus.error().message();
  EXPECT_EQ(bus->kind, "memory");
  EXPECT_TRUE(bus->queues.empty());
  // Comparing the whole id list shows that resolution adds no schema of its own when there is no
  // profile.
  EXPECT_EQ(bus->registry->ids(), std::vector<schema::SchemaId>{schema::SchemaId::literal("extra", "thing", 1)});
  EXPECT_EQ(bus->grants, Grants{});
  EXPECT_EQ(bus->profile, nullptr);
  EXPECT_NE(bus->transport, nullptr);
  EXPECT_TRUE(bus->validators.empty());
}

TEST_F(Resolve, ProfileAloneGivesItsDeclarationsSchemasAndGrants) {
  auto bus = resolve("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n");
  ASSERT_TRUE(bus) << bus.error().message();
  // Compares pointers: the bus shares the linked profile object and does not copy it.
  EXPECT_EQ(bus->profile, profiles[0]);
  EXPECT_EQ(names(*bus), (std::vector<std::string>{"answers", "asks", "notes"}));
  EXPECT_EQ(bus->queue_names(), "answers, asks, notes");
  // `find` returns a pointer into the bus, so the references taken here are good only while `bus`
  // lives.
  const queue::DeclaredQueue& asks = *bus->find(QueueName::literal("asks"));
  EXPECT_TRUE(asks.policy.has_state());
  EXPECT_TRUE(asks.policy.hold_pending && asks.policy.blocking_first);
  ASSERT_TRUE(asks.policy.supersede_on && asks.policy.supersede_on->when);
  EXPECT_EQ(asks.policy.projection->text(), "asks.json");
  EXPECT_EQ(asks.answers->text(), "answers");
  const queue::DeclaredQueue& notes = *bus->find(QueueName::literal("notes"));
  EXPECT_FALSE(notes.policy.has_state());
  EXPECT_EQ(notes.consumers, queue::default_consumers());
  EXPECT_EQ(bus->find(QueueName::literal("ghost")), nullptr);
  // `handed` is empty in this test, so both schemas come from the profile.
  EXPECT_EQ(bus->registry->size(), 2u);
  EXPECT_EQ(bus->grants, profiles[0]->grants());
}

// The layouts are listed in the order they are linked, unlike queue and schema names: sorted,
// `second-layout` would come first.
TEST_F(Resolve, UnknownProfileListsTheLinkedProfiles) {
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: memory}\nprofile: planner\n"),
            "profile: `planner` is not a layout this build links; the layouts are: test-channel, second-layout");
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: memory}\nprofile: ''\n"),
            "profile: `` is not a layout this build links; the layouts are: test-channel, second-layout");
}

TEST_F(Resolve, ConfiguredBlocksReplaceOnlyTheKeysTheySet) {
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("extra", "thing", 1), doc(R"({"type":"object"})")));
  auto bus = resolve(R"(version: 1
transport: {kind: memory}
profile: test-channel
queues:
  answers: {schema: extra.thing@1}
  asks:
    policy:
      supersede_on: {key: topic}
  fresh:
  quiet: {consumers: []}
)");
  ASSERT_TRUE(bus) << bus.error().message();
  EXPECT_EQ(names(*bus), (std::vector<std::string>{"answers", "asks", "fresh", "notes", "quiet"}));

  const queue::DeclaredQueue& answers = *bus->find(QueueName::literal("answers"));
  EXPECT_EQ(*answers.schema, schema::SchemaId::literal("extra", "thing", 1));
  // The `answers` block sets only `schema`, so these values must have survived from the profile's
  // declaration.
  EXPECT_TRUE(answers.numbered);
  EXPECT_TRUE(answers.claims);
  EXPECT_EQ(answers.consumers, queue::default_consumers());

  // supersede_on is replaced whole: the profile's `when` goes with it.
  const queue::DeclaredQueue& asks = *bus->find(QueueName::literal("asks"));
  ASSERT_TRUE(asks.policy.supersede_on);
  EXPECT_EQ(asks.policy.supersede_on->key.keys(), std::vector<std::string>{"topic"});
  EXPECT_FALSE(asks.policy.supersede_on->when);
  EXPECT_TRUE(asks.policy.hold_pending);
  EXPECT_EQ(asks.policy.projection->text(), "asks.json");

  // A name with no body still declares a queue, built from defaults: the default consumers and
  // everything else off.
  const queue::DeclaredQueue& fresh = *bus->find(QueueName::literal("fresh"));
  EXPECT_EQ(fresh.consumers, queue::default_consumers());
  EXPECT_FALSE(fresh.policy.has_state() || fresh.numbered || fresh.schema || fresh.answers || fresh.claims);
  // An explicit empty list is kept as no consumers; only an absent key falls back to the default
  // ones.
  EXPECT_TRUE(bus->find(QueueName::literal("quiet"))->consumers.empty());
}

TEST_F(Resolve, QueueChecksNameTheQueueAndWhatItLacks) {
  // The ids `aaa` and `zzz` sort on either side of the profile's `test` schemas, so the expected
  // listing shows one merged, ordered registry and not one list appended to the other.
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("aaa", "first", 1), doc("{}")));
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("zzz", "last", 2), doc("{}")));
  const std::string head = "version: 1\ntransport: {kind: memory}\nprofile: test-channel\nqueues:\n";
  struct Case {
    std::string queues;
    std::string message;  // empty: resolves
  };
  const Case cases[] = {
      {"  notes: {schema: test.missing@1}\n",
       "queues.notes.schema: test.missing@1 is not a schema this layout registers; it registers: aaa.first@1, "
       "test.answer@1, test.question@1, zzz.last@2"},
      {"  notes: {answers: nowhere}\n", "queues.notes.answers: `nowhere` is not a queue this configuration declares"},
      // A queue the profile alone declares is a good answers queue; a schema of
      // the handed registry is a good schema.
      {"  mine: {answers: answers, schema: zzz.last@2}\n", ""},
      // The first queue by name is reported; within it, the schema first.
      {"  b: {answers: nowhere}\n  a: {schema: no.such@1, answers: nowhere}\n",
       "queues.a.schema: no.such@1 is not a schema this layout registers; it registers: aaa.first@1, test.answer@1, "
       "test.question@1, zzz.last@2"},
  };
  for (const auto& c : cases) {
    // If a case that should be refused resolves, the comparison sees "resolved" and prints a
    // readable mismatch, without reading an error that is not there.
    auto bus = resolve(head + c.queues);
    if (c.message.empty())
      EXPECT_TRUE(bus) << c.queues << (bus ? "" : bus.error().message());
    else
      EXPECT_EQ(bus ? std::string("resolved") : bus.error().message(), c.message) << c.queues;
  }
}

// The same id may come from both the caller and the profile while the documents are equal. Adding
// a `test.question@1` that differs turns the same YAML from accepted to refused.
TEST_F(Resolve, HandedSchemaConflictingWithTheProfilesIsARegistryFault) {
  const std::string yaml = "version: 1\ntransport: {kind: memory}\nprofile: test-channel\n";
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("test", "answer", 1), doc(R"({"type":"object"})")));
  EXPECT_TRUE(resolve(yaml)) << "an equal document is accepted";
  ASSERT_TRUE(handed.register_schema(schema::SchemaId::literal("test", "question", 1), doc(R"({"type":"array"})")));
  EXPECT_EQ(refusal(yaml),
            "registry: test.question@1 is already registered with a different document; register a new version "
            "instead");
  // The handed registry is only read.
  EXPECT_EQ(handed.size(), 2u);
}

// The YAML names `asks.json` once; the other use is inherited from the profile's `asks`. The clash
// shows up only if projections are compared after the configured blocks have been merged into the
// profile's queues.
TEST_F(Resolve, ProjectionOfAnotherQueueIsRefusedNamingBoth) {
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"
                    "queues:\n  notes: {policy: {projection: asks.json}}\n"),
            "queues.notes.policy.projection: queues `asks` and `notes` both name `asks.json` as their projection; "
            "each queue keeps its state in a document of its own");
  // Naming the projection a queue already has is no clash.
  EXPECT_TRUE(resolve("version: 1\ntransport: {kind: memory}\nprofile: test-channel\n"
                      "queues:\n  asks: {policy: {projection: asks.json}}\n  notes: {policy: {projection: n.json}}\n"));
}

// The validator on `asks` sits between the two on `notes`, so the test shows that grouping by
// queue keeps the relative order within each queue.
TEST_F(Resolve, ValidatorsJoinTheirQueuesInConfigurationOrder) {
  auto bus = resolve(R"(version: 1
transport: {kind: memory}
profile: test-channel
validators:
  - {on: notes, kind: command, command: [first]}
  - {on: asks, kind: command, command: [other]}
  - {on: notes, kind: command, command: [second, --strict], when: {carries: body}}
)");
  ASSERT_TRUE(bus) << bus.error().message();
  const auto& on_notes = bus->validators_of(QueueName::literal("notes"));
  ASSERT_EQ(on_notes.size(), 2u);
  EXPECT_EQ(on_notes[0]->command, std::vector<std::string>{"first"});
  EXPECT_FALSE(on_notes[0]->when);
  EXPECT_EQ(on_notes[1]->command, (std::vector<std::string>{"second", "--strict"}));
  EXPECT_TRUE(on_notes[1]->when);
  EXPECT_EQ(bus->validators_of(QueueName::literal("asks")).size(), 1u);
  // A queue without validators gives an empty list through the accessor and has no key in the map,
  // so callers need no check before they iterate.
  EXPECT_TRUE(bus->validators_of(QueueName::literal("answers")).empty());
  EXPECT_FALSE(bus->validators.contains(QueueName::literal("answers")));

  // The index in the message counts from zero over the whole `validators` list, not per queue:
  // `ghost` is the second entry, hence `validators[1]`.
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: memory}\nprofile: test-channel\nvalidators:\n"
                    "  - {on: notes, kind: command, command: [a]}\n  - {on: ghost, kind: command, command: [b]}\n"),
            "validators[1].on: `ghost` is not a queue this configuration declares; it declares: answers, asks, notes");
}

// Each configuration breaks several checks at once, and the key at the start of the message tells
// which check ran first. The `nats` kind has no built-in transport, so it adds a failure at the
// last step.
TEST_F(Resolve, EarliestStepWins) {
  // Profile before queues, queues before authors, authors before validators,
  // everything before the transport.
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: nats}\nprofile: nope\nqueues: {a: {answers: b}}\n")
                .substr(0, 8),
            "profile:");
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: nats}\nprofile: test-channel\nqueues: {a: {answers: b}}\n"
                    "authors: {planner: {capabilities: [fly]}}\n"),
            "queues.a.answers: `b` is not a queue this configuration declares");
  // Only the 28 characters of the key are compared, since the point is that authors are checked
  // before the validator on the undeclared `ghost`.
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: nats}\nprofile: test-channel\n"
                    "authors: {planner: {capabilities: [fly]}}\n"
                    "validators: [{on: ghost, kind: command, command: [x]}]\n")
                .substr(0, 28),
            "authors.planner.capabilities");
}

TEST_F(Resolve, UnknownKindListsWhatThisBuildOpens) {
  // An empty directory on the search path lets the plugin lookup run and find nothing, which is
  // what leads to the unknown-kind message.
  fs::TempDir bin;
  env.set("PATH", bin.path());
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: nats}\n"),
            "transport: \"nats\" is not a transport kind this build can open; the kinds there are: local, memory. A "
            "plugin serves a kind as an executable named quillmere-transport-<kind> on PATH");
  // Here the kind is known, and the refusal concerns a key its transport does not take.
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: memory, dir: /x}\n"),
            "transport: transport.dir is not a key the memory transport takes");
}

// True for files and directories alike; any failure of `stat` counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST_F(Resolve, RefusedConfigurationCreatesNoTransportDirectory) {
  fs::TempDir root;
  const std::string dir = root / "transport";
  const std::string yaml = "version: 1\ntransport: {kind: local, dir: '" + dir + "'}\nprofile: test-channel\n";
  EXPECT_EQ(refusal(yaml + "queues: {notes: {schema: no.such@1}}\n").substr(0, 20), "queues.notes.schema:");
  EXPECT_EQ(refusal(yaml + "authors: {reviewer: {capabilities: [add]}}\n").substr(0, 29),
            "authors.reviewer.capabilities");
  EXPECT_FALSE(exists(dir));
  // The same YAML without the faulty blocks does create the directory. Without this step the
  // absence checked above could also mean that the transport never creates one.
  auto bus = resolve(yaml);
  ASSERT_TRUE(bus) << bus.error().message();
  EXPECT_TRUE(exists(dir));
}

TEST_F(Resolve, PluginOnPathIsNotStartedForARefusedConfiguration) {
  fs::TempDir root;
  const std::string bin = root / "bin";
  const std::string marker = root / "started";
  ASSERT_TRUE(fs::create_directories(bin));
  const std::string plugin = bin + "/quillmere-transport-nats";
  // The script creates the marker as its first act, so the marker shows that the plugin was
  // started. It then reads one line and exits without answering, so opening the transport through
  // it cannot succeed.
  ASSERT_TRUE(fs::write_file(plugin, "#!/bin/sh\n: > '" + marker + "'\nread line\n"));
  // The lookup is for an executable, so the script needs its execute bits before any resolution
  // runs.
  ASSERT_EQ(::chmod(plugin.c_str(), 0755), 0);
  env.set("PATH", bin);

  // The queue check fails before the transport step, so the plugin on the path must stay
  // unstarted.
  EXPECT_EQ(refusal("version: 1\ntransport: {kind: nats, url: 'nats://x'}\nprofile: test-channel\n"
                    "queues: {notes: {schema: no.such@1}}\n")
                .substr(0, 20),
            "queues.notes.schema:");
  EXPECT_FALSE(exists(marker));
  // Found, the plugin is named in the refusal rather than reported unknown.
  std::string found = refusal("version: 1\ntransport: {kind: nats}\n");
  EXPECT_NE(found.find(plugin), std::string::npos) << found;
  EXPECT_EQ(found.find("is not a transport kind"), std::string::npos) << found;
  // With no other fault in the configuration the plugin does run, which proves that the marker
  // works and gives its earlier absence a meaning.
  EXPECT_TRUE(exists(marker));
}

TEST_F(Resolve, OverAnOpenTransportKeepsItOrReleasesIt) {
  auto opened = transport::MemoryTransport::open(transport::TransportConfig{transport::TransportKind::literal("memory")}, env);
  ASSERT_TRUE(opened);
  // A weak pointer watches the transport without keeping it alive, so it expires once the last
  // owner lets go.
  std::weak_ptr<transport::Transport> watch = *opened;
  // Of the transport block only the kind is read: a `dir` the memory kind
  // would refuse does not matter here.
  auto bus = resolve_profile_over(config_of("version: 1\ntransport: {kind: memory, dir: /x}\nprofile: test-channel\n"),
                                  profiles, *opened, handed);
  ASSERT_TRUE(bus) << bus.error().message();
  EXPECT_EQ(bus->transport, *opened);
  EXPECT_EQ(bus->kind, "memory");

  // Moves the test's own handle into the call. From here the first bus should be the only owner
  // left, provided the refused call releases what it was given.
  auto refused = resolve_profile_over(config_of("version: 1\ntransport: {kind: memory}\nprofile: nope\n"), profiles,
                                      std::move(*opened), handed);
  ASSERT_FALSE(refused);
  // Assigning an error destroys the `Bus` held in `bus` and with it the last expected handle. If
  // the refused call had kept the transport, `watch` would not have expired.
  bus = std::unexpected(refused.error());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qm::bus
