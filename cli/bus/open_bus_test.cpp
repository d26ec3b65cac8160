#include "cli/bus/open_bus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli/schema/config_links.h"
#include "core/bus/test_profile.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::cli {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class OpenBus : public ::testing::Test {
 protected:
  void write(const std::string& path, const std::string& text) {
    ASSERT_TRUE(fs::create_directories(std::filesystem::path(path).parent_path().string()));
    ASSERT_TRUE(fs::write_file(path, text));
  }
  std::expected<bus::Bus, CliError> open(const BusArgs& args) { return open_bus_from_args(args, profiles, env); }
  CliError refusal(const BusArgs& args) {
    auto bus = open(args);
    EXPECT_FALSE(bus.has_value());
    return bus ? CliError{} : bus.error();
  }

  fs::TempDir root;
  std::vector<bus::SharedProfile> profiles = {std::make_shared<bus::testing::TestProfile>("planner-channel")};
  FakeEnv env;
  const std::string thing_bundle =
      R"({"version": "2.1", "schemas": [{"id": "ext.thing@1", "schema": {"type": "object"}}]})";
};

TEST_F(OpenBus, WithoutConfigurationOrDirectoryIsRefused) {
  CliError error = refusal(BusArgs{});
  EXPECT_EQ(error.message,
            "no configuration to open a queue with: pass --config <path> (or set QUILLMERE_CONFIG), or --transport-dir "
            "<dir> (or set QUILLMERE_TRANSPORT_DIR) for the planner-channel layout over a local transport there");
  EXPECT_EQ(error.exit_status(), 2);
}

TEST_F(OpenBus, DirectoryAloneOpensTheBuiltInProfileOverALocalTransport) {
  const std::string dir = root / "queues";
  auto bus = open(BusArgs{.transport_dir = dir});
  ASSERT_TRUE(bus) << bus.error().message;
  EXPECT_EQ(bus->kind, "local");
  EXPECT_EQ(bus->profile->name(), "planner-channel");
  EXPECT_EQ(bus->queue_names(), "answers, asks, notes");
  EXPECT_TRUE(exists(dir));
  // The built-in catalogue sits beside the profile's schemas.
  EXPECT_TRUE(bus->registry->get(schema::SchemaId::literal("agent", "event-envelope", 2)));
  EXPECT_TRUE(bus->registry->get(schema::SchemaId::literal("test", "question", 1)));
}

TEST_F(OpenBus, TransportDirectoryOverridesTheConfigurations) {
  const std::string config = root / "conf/quillmere.yaml";
  write(config, "version: 1\ntransport: {kind: local, dir: '" + (root / "from-file") + "'}\nprofile: planner-channel\n");
  auto bus = open(BusArgs{.config = config, .transport_dir = root / "from-option"});
  ASSERT_TRUE(bus) << bus.error().message;
  EXPECT_TRUE(exists(root / "from-option"));
  EXPECT_FALSE(exists(root / "from-file"));
}

TEST_F(OpenBus, ConfigurationFaultsAreTheInvocations) {
  const std::string missing = root / "missing.yaml";
  CliError error = refusal(BusArgs{.config = missing});
  EXPECT_EQ(error.message, "cannot read the configuration " + missing + ": No such file or directory");
  EXPECT_EQ(error.exit_status(), 2);

  const std::string config = root / "quillmere.yaml";
  write(config, "version: 1\ntransport: {kind: memory}\nprofile: planner\n");
  error = refusal(BusArgs{.config = config});
  EXPECT_EQ(error.message, "profile: `planner` is not a layout this build links; the layouts are: planner-channel");
  EXPECT_EQ(error.exit_status(), 2);
}

TEST_F(OpenBus, LinkedBundleIsReadBesideItsConfiguration) {
  const std::string config = root / "conf/quillmere.yaml";
  write(root / "conf/bundle.json", thing_bundle);
  write(config, "version: 1\ntransport: {kind: memory}\nprofile: planner-channel\nschemas: [bundle.json@2]\n"
                "queues: {notes: {schema: ext.thing@1}}\n");
  auto bus = open(BusArgs{.config = config});
  ASSERT_TRUE(bus) << bus.error().message;
  EXPECT_EQ(*bus->find(transport::QueueName::literal("notes"))->schema, schema::SchemaId::literal("ext", "thing", 1));
  EXPECT_TRUE(env.err().empty()) << env.err();
}

TEST_F(OpenBus, BundleConflictingWithTheRegistryDirectoryNamesTheLink) {
  const std::string config = root / "conf/quillmere.yaml";
  write(root / "conf/bundle.json", thing_bundle);
  write(root / "registry/ext.thing@1.json", R"({"id": "ext.thing@1", "schema": {"type": "string"}})");
  write(config, "version: 1\ntransport: {kind: memory}\nschemas: [bundle.json]\n");
  CliError error = refusal(BusArgs{.config = config, .registry = root / "registry"});
  EXPECT_EQ(error.message, "schemas: " + (root / "conf/bundle.json") +
                               ": ext.thing@1 is already registered with a different document; register a new "
                               "version instead");
  EXPECT_EQ(error.exit_status(), 2);
}

TEST_F(OpenBus, LinkFailuresStopAtTheFirst) {
  const std::string config = root / "quillmere.yaml";
  struct Case {
    std::string links;
    std::string message;
    int status;
  };
  write(root / "bundle.json", thing_bundle);
  const Case cases[] = {
      {"[missing.json, 'http://user:secret@127.0.0.1:1/b.json']",
       (root / "missing.json") + ": cannot read the bundle: " + (root / "missing.json") +
           ": No such file or directory",
       1},
      // Port 1 on the loopback host: nothing listens there.
      {"['http://user:secret@127.0.0.1:1/b.json', missing.json]",
       "http://[redacted]@127.0.0.1:1/b.json: cannot fetch the bundle: Couldn't connect to server",
       1},
      {"[bundle.json@3]",
       "schemas: " + (root / "bundle.json@3") + ": the bundle declares version 2.1, which the pin @3 does not admit", 2},
  };
  for (const auto& c : cases) {
    write(config, "version: 1\ntransport: {kind: memory}\nschemas: " + c.links + "\n");
    CliError error = refusal(BusArgs{.config = config});
    EXPECT_EQ(error.message, c.message) << c.links;
    EXPECT_EQ(error.exit_status(), c.status) << c.links;
  }
}

TEST_F(OpenBus, RefusedConfigurationLeavesNoTransportDirectory) {
  const std::string config = root / "quillmere.yaml";
  const std::string dir = root / "queues";
  write(config, "version: 1\ntransport: {kind: local}\nprofile: planner-channel\nqueues: {notes: {answers: ghost}}\n");
  CliError error = refusal(BusArgs{.config = config, .transport_dir = dir});
  EXPECT_EQ(error.message, "queues.notes.answers: `ghost` is not a queue this configuration declares");
  EXPECT_FALSE(exists(dir));
}

TEST(WarnStaleBundle, NoticesOnlyAnUnconfirmedCachedBundle) {
  auto link = link::SchemaLink::parse("https://user:tok@example.com/b.json@2");
  auto bundle = schema::Bundle::parse(R"({"version": "2.4", "schemas": [{"id": "a.b@1", "schema": {}}]})");
  ASSERT_TRUE(link) << link.error().message();
  ASSERT_TRUE(bundle) << bundle.error().message();
  link::Resolution resolution{link->text(), link->location(), link->pin(), *bundle,
                              {link::ResolveOutcome::Stale{"connection refused"}}};
  FakeEnv env;
  warn_stale_bundle(resolution, env);
  EXPECT_EQ(env.err(),
            "quillmere: https://[redacted]@example.com/b.json@2: could not revalidate the cached bundle at version 2.4 "
            "(connection refused); using the cached entry\n");
  resolution.outcome = {link::ResolveOutcome::Confirmed{}};
  env.clear_captured();
  warn_stale_bundle(resolution, env);
  EXPECT_EQ(env.err(), "");
}

}  // namespace
}  // namespace qm::cli
