// Transport plugins as a user meets them: fakes of the test plugin on a
// temporary PATH, listed by `transports`, and queues kept by one across
// invocations of `send` and `next`, with the refusals of a broken one.
#include <sys/stat.h>

#include <filesystem>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// A kind is known by the file name alone, so one test binary can pose as several kinds, or as the
// same kind in two directories. The first test only lists such links; the second runs one and
// compares the lines it was sent.
class Plugins : public E2eTest {
 protected:
  // The test plugin under the name of `kind` in `dir` (a link to it).
  std::string install(const std::string& dir, const std::string& kind) const {
    // `this->` is needed because the parameter `dir` hides the fixture's `dir()`. The directory
    // may already exist, but `create_symlink` throws if the link does, so a kind can be installed
    // once per directory.
    std::filesystem::create_directories(this->dir() / dir);
    auto path = this->dir() / dir / ("quillmere-transport-" + kind);
    std::filesystem::create_symlink(QM_FAKE_PLUGIN, path);
    return path.string();
  }
};

TEST_F(Plugins, TransportsListsBuiltinKindsThenPluginsTheFirstPathEntryWinning) {
  const std::string first = install("one", "nats");
  install("two", "nats");  // shadowed
  const std::string zmq = install("two", "zmq");
  install("two", "local");  // a kind the program serves itself: never listed
  std::filesystem::create_directories(dir() / "zero/quillmere-transport-amqp");  // a directory is no plugin
  // The double colon leaves an empty entry between `zero` and `one`, which must add nothing to the
  // list. With `one` ahead of `two`, `nats` resolves to the link in `one`, while `zmq` is still
  // found further on.
  const std::string path = (dir() / "zero").string() + "::" + (dir() / "one").string() + ":" + (dir() / "two").string();

  Outcome text = run(Invocation{{"transports", "--format", "text"}, "", {{"PATH", path}}, {}});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "local builtin\nmemory builtin\nnats plugin " + first + "\nzmq plugin " + zmq + "\n");

  Outcome json = run(Invocation{{"transports"}, "", {{"PATH", path}}, {}});
  EXPECT_EQ(json.status, 0) << json.err;
  // The literals are wrapped in `std::string` because a braced list in a range `for` needs one
  // element type, and the concatenated pieces are already strings.
  for (const std::string& piece : {std::string("\"kind\": \"local\""), std::string("\"origin\": \"builtin\""),
                                   "\"path\": \"" + first + "\"", "\"path\": \"" + zmq + "\"",
                                   std::string("\"origin\": \"plugin\"")})
    EXPECT_NE(json.out.find(piece), std::string::npos) << piece << " in " << json.out;
  EXPECT_EQ(json.out.find("two/quillmere-transport-nats"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("amqp"), std::string::npos) << json.out;
  EXPECT_LT(json.out.find("\"local\""), json.out.find("\"nats\""));
}

TEST_F(Plugins, QueuesKeptByAPluginAcrossInvocations) {
  install("bin", "fake");
  write_file("bus.yaml", "version: 1\ntransport:\n  kind: fake\n  dir: " + (dir() / "store").string() +
                             "\nqueues:\n  jobs: {}\n");
  std::filesystem::create_directories(dir() / "store");
  const std::string path = (dir() / "bin").string() + ":/usr/bin:/bin";
  const std::string log = (dir() / "plugin.log").string();
  // Without a mode the variable stays out of the environment altogether, so the first three calls
  // run the fake in its default behaviour and only the loop at the end sets it.
  auto bus = [&](std::vector<std::string> args, std::string stdin_text, std::string mode = {}) {
    args.push_back("--config");
    args.push_back("bus.yaml");
    std::vector<std::pair<std::string, std::string>> env = {{"PATH", path}, {"FAKE_PLUGIN_LOG", log}};
    if (!mode.empty()) env.push_back({"FAKE_PLUGIN_MODE", mode});
    return run(Invocation{std::move(args), std::move(stdin_text), env, {}});
  };

  Outcome sent = bus({"send", "jobs"}, R"({"a":1})");
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The position is the plugin's own: 1 for this first record, where a local directory would print
  // 8, the bytes of the line.
  EXPECT_EQ(sent.out, "{\"queue\":\"jobs\",\"position\":1}\n");
  Outcome claimed = bus({"next", "jobs"}, "");
  ASSERT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":1,\"record\":{\"a\":1}}\n");
  EXPECT_EQ(bus({"next", "jobs"}, "").err, "quillmere: nothing on jobs to claim\n");
  // Each invocation started the plugin afresh and greeted it first.
  const std::string received = read_file("plugin.log");
  const std::string hello = "{\"protocol\":\"quillmere-transport\",\"version\":1,\"config\":{\"kind\":\"fake\","
                            "\"dir\":\"" + (dir() / "store").string() + "\"}}\n";
  // The three greetings match the three calls so far, so the log has to be read before the loop
  // below starts the plugin again. A claim runs between `begin_exclusive` and `end_exclusive`,
  // with the commit inside. The first claim finds no cursor and reads without `from`; the second
  // reads from 1, finds nothing and therefore ends without a commit.
  EXPECT_EQ(received,
            hello + "{\"op\":\"append\",\"queue\":\"jobs\",\"record\":\"{\\\"a\\\":1}\"}\n" +
            hello + "{\"op\":\"begin_exclusive\",\"queue\":\"jobs\"}\n{\"op\":\"cursor\",\"queue\":\"jobs\",\"consumer\":\"default\"}\n"
            "{\"op\":\"read\",\"queue\":\"jobs\",\"limit\":4096}\n{\"op\":\"commit\",\"queue\":\"jobs\",\"consumer\":\"default\",\"at\":1}\n"
            "{\"op\":\"end_exclusive\",\"queue\":\"jobs\",\"failed\":false}\n" +
            hello + "{\"op\":\"begin_exclusive\",\"queue\":\"jobs\"}\n{\"op\":\"cursor\",\"queue\":\"jobs\",\"consumer\":\"default\"}\n"
            "{\"op\":\"read\",\"queue\":\"jobs\",\"from\":1,\"limit\":4096}\n{\"op\":\"end_exclusive\",\"queue\":\"jobs\",\"failed\":false}\n");

  // Each broken mode ends in status 2 with nothing on standard output, so a caller cannot take the
  // failed send for a landing.
  for (const char* mode : {"exit", "malformed", "version2"}) {
    Outcome broken = bus({"send", "jobs"}, R"({"a":2})", mode);
    SCOPED_TRACE(mode);
    EXPECT_EQ(broken.status, 2) << broken.err;
    EXPECT_EQ(broken.out, "");
    EXPECT_TRUE(broken.err.starts_with("quillmere: transport: ")) << broken.err;
  }
}

}  // namespace
}  // namespace qm::e2e
