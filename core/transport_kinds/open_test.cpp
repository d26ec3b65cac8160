/*
 * Exercises plugin discovery and opening against real directories and shell scripts in a temporary
 * tree, with PATH supplied by a fake environment. The fixture writes scripts that create a marker
 * file when run, so a test can tell whether a plugin was merely found or actually started. Because
 * one marker serves all scripts of a fixture and is never removed, a check that nothing has
 * started must come before the step that starts one.
 */
#include "core/transport_kinds/open.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/metadata.h"
#include "platform/fs/temp_dir.h"

namespace qm::transport_kinds {
namespace {

using transport::TransportConfig;
using transport::TransportKind;

// Each test gets a fresh fixture, so directories, marker, table and PATH never carry over from one
// test to the next.
class Plugins : public ::testing::Test {
 protected:
  // An executable that leaves a mark beside its directories when started, reads the hello and exits
  // without answering. It uses only shell builtins: the tests' PATH holds nothing but plugin directories.
  std::string plugin(const std::string& dir, const std::string& name) {
    EXPECT_TRUE(fs::create_directories(dir));
    std::string path = dir + "/" + name;
    // The redirection after the no-op `:` creates the marker before the script waits in `read`, so
    // the mark is there even though the plugin never answers.
    EXPECT_TRUE(fs::write_file(path, "#!/bin/sh\n: > '" + marker + "'\nread line\n"));
    // The execute bit is what makes the script count as a plugin; tests take it away again to make
    // a file ineligible.
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  bool started() const {
    struct stat st;
    return ::stat(marker.c_str(), &st) == 0;
  }

  fs::TempDir root;
  // Initialised from `root`, so it must stay declared after it: members are initialised in
  // declaration order.
  std::string marker = root / "started";
  TransportKinds table = builtin_transport_kinds();
  FakeEnv env;
};

TEST_F(Plugins, SearchPathIsTheExplicitListElsePath) {
  // PATH has not been set in the fake environment yet, which must give no directories rather than
  // an error.
  EXPECT_TRUE(path_dirs(table, env).empty());
  // Covers a leading, a doubled and a trailing colon; all three empty elements must vanish,
  // leaving /a and /b in order.
  env.set("PATH", ":/a::/b:");
  EXPECT_EQ(path_dirs(table, env), (std::vector<std::string>{"/a", "/b"}));
  // PATH is still set at this point, so the result also shows that the two sources are not merged.
  table.plugin_dirs = std::vector<std::string>{"/only"};
  EXPECT_EQ(path_dirs(table, env), std::vector<std::string>{"/only"});
}

TEST_F(Plugins, FirstDirectoryAndTheBareNameWin) {
  const std::string one = root / "one", two = root / "two";
  plugin(one, "quillmere-transport-nats.exe");
  plugin(two, "quillmere-transport-nats");
  ASSERT_TRUE(fs::create_directories(root / "zero/quillmere-transport-nats"));  // a directory is no plugin
  // The search must get past a directory bearing the plugin's name in `zero` and a path that does
  // not exist before it reaches `one`.
  env.set("PATH", (root / "zero") + ":" + (root / "missing") + ":" + one + ":" + two);
  // Only the .exe form exists in `one` so far, and it still beats the bare name in the later
  // `two`.
  EXPECT_EQ(find_transport_plugin(table, "nats", env), one + "/quillmere-transport-nats.exe");
  plugin(one, "quillmere-transport-nats");
  EXPECT_EQ(find_transport_plugin(table, "nats", env), one + "/quillmere-transport-nats");
  EXPECT_EQ(find_transport_plugin(table, "kafka", env), std::nullopt);
  // A file that cannot be executed is no plugin either.
  EXPECT_EQ(::chmod((one + "/quillmere-transport-nats").c_str(), 0644), 0);
  // Both spellings in `one` must lose the bit; with only the bare file disabled, the .exe beside
  // it would be found before `two` was reached.
  EXPECT_EQ(::chmod((one + "/quillmere-transport-nats.exe").c_str(), 0644), 0);
  EXPECT_EQ(find_transport_plugin(table, "nats", env), two + "/quillmere-transport-nats");
}

TEST_F(Plugins, ListingHoldsTheTableThenEachPluginKindOnce) {
  const std::string one = root / "one", two = root / "two";
  plugin(one, "quillmere-transport-zmq");
  plugin(one, "quillmere-transport-local");  // the table serves it
  // From here to upper.EXE the names carry the prefix but yield no acceptable kind: empty, with a
  // capital, starting with a digit, or with an underscore. The .EXE suffix is not stripped, as the
  // comparison is case-sensitive.
  plugin(one, "quillmere-transport-");
  plugin(one, "quillmere-transport-Big");
  plugin(one, "quillmere-transport-9lives");
  plugin(one, "quillmere-transport-snake_case");
  plugin(one, "quillmere-transport-upper.EXE");
  plugin(two, "quillmere-transport-zmq");
  plugin(two, "quillmere-transport-amqp.exe");
  // A directory in `one` must not claim the kind, so kafka is expected from `two`.
  ASSERT_TRUE(fs::create_directories(one + "/quillmere-transport-kafka"));
  plugin(two, "quillmere-transport-kafka");
  env.set("PATH", one + ":" + two);
  std::vector<std::string> rows;
  for (const auto& listed : list_transport_plugins(table, env))
    rows.push_back(listed.kind + " " + std::string(listed_origin_word(listed.origin)) + " " +
                   listed.path.value_or("-"));
  // zmq exists in both directories and is expected once, from `one`; amqp comes first among the
  // plugins although it lies in the last directory.
  EXPECT_EQ(rows, (std::vector<std::string>{"local builtin -", "memory builtin -",
                                            "amqp plugin " + two + "/quillmere-transport-amqp.exe",
                                            "kafka plugin " + two + "/quillmere-transport-kafka",
                                            "zmq plugin " + one + "/quillmere-transport-zmq"}));
}

TEST_F(Plugins, TableKindsOpenByConstructorAndNeverStartAPlugin) {
  plugin(root / "bin", "quillmere-transport-local");
  env.set("PATH", root / "bin");
  TransportConfig config{TransportKind::literal("local"), root / "queues", {}};
  auto opened = open_transport(table, config, env);
  ASSERT_TRUE(opened) << opened.error().message();
  // The executable for `local` was on PATH, so an absent marker shows that the table's constructor
  // was used instead.
  EXPECT_FALSE(started());
  // A constructor's refusal passes through unchanged.
  config.dir.reset();
  auto refused = open_transport(table, config, env);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<transport::TransportError::Open>());
  // The same directory serves a kind the table lacks, and that one is started.
  const std::string nats = plugin(root / "bin", "quillmere-transport-nats");
  auto started_plugin = open_transport(table, TransportConfig{TransportKind::literal("nats"), std::nullopt, {}}, env);
  ASSERT_FALSE(started_plugin);
  // The script exits after reading one line, so the opening fails; the full path in the message
  // shows which file was started.
  EXPECT_NE(started_plugin.error().message().find("the plugin " + nats + " exited without answering"),
            std::string::npos)
      << started_plugin.error().message();
  EXPECT_TRUE(started());
}

TEST_F(Plugins, UnknownKindListsTableKindsThenPluginsFound) {
  TransportConfig config{TransportKind::literal("nats"), std::nullopt, {}};
  auto refused = open_transport(table, config, env);
  ASSERT_FALSE(refused);
  // PATH is unset here, so the list in the message consists of the table's kinds alone.
  EXPECT_EQ(refused.error().message(),
            "\"nats\" is not a transport kind this build can open; the kinds there are: local, memory. A plugin "
            "serves a kind as an executable named quillmere-transport-<kind> on PATH");
  plugin(root / "bin", "quillmere-transport-zmq");
  plugin(root / "bin", "quillmere-transport-amqp");
  env.set("PATH", root / "bin");
  refused = open_transport(table, config, env);
  ASSERT_FALSE(refused);
  // zmq was created before amqp, yet amqp is named first: the order comes from the kind, not from
  // the files.
  EXPECT_NE(refused.error().message().find("the kinds there are: local, memory, amqp, zmq."), std::string::npos)
      << refused.error().message();
  // Building the list of kinds for the error must not run the plugins it names.
  EXPECT_FALSE(started());
}

}  // namespace
}  // namespace qm::transport_kinds
