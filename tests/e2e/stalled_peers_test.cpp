// Peers that stall the program: a transport plugin that stops reading or
// whose reads never move on. Every run has a guard, so a program
// that hangs makes its test fail instead of holding the suite.
#include <filesystem>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

class StalledPlugin : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    std::filesystem::create_directories(dir() / "bin");
    std::filesystem::create_directories(dir() / "store");
    plugin_ = (dir() / "bin" / "quillmere-transport-fake").string();
    std::filesystem::create_symlink(QM_FAKE_PLUGIN, plugin_);
    write_file("bus.yaml", "version: 1\ntransport:\n  kind: fake\n  dir: " + (dir() / "store").string() +
                               "\nqueues:\n  jobs: {}\n  asks:\n    policy:\n      hold_pending: true\n"
                               "    answers: answers\n  answers: {}\n");
  }
  Outcome bus(std::vector<std::string> args, std::string stdin_text, const std::string& mode) const {
    args.insert(args.end(), {"--config", "bus.yaml"});
    Invocation invocation{std::move(args), std::move(stdin_text),
                          {{"PATH", (dir() / "bin").string() + ":/usr/bin:/bin"}},
                          {"QUILLMERE_CONFIG", "QUILLMERE_TRANSPORT_DIR"}};
    if (!mode.empty()) invocation.env_set.push_back({"FAKE_PLUGIN_MODE", mode});
    invocation.timeout_seconds = 60;
    return run(std::move(invocation));
  }

  std::string plugin_;
};

TEST_F(StalledPlugin, ARequestLargerThanThePipeFailsAtTheReplyLimitWhenThePluginStopsReading) {
  // One record of 1 MB: far more than a pipe holds, so the write itself stalls.
  const std::string record = "{\"blob\":\"" + std::string(1u << 20, 'x') + "\"}";
  Outcome sent = bus({"send", "jobs"}, record, "deaf");
  ASSERT_FALSE(sent.timed_out) << "send hung on a plugin that stopped reading";
  EXPECT_EQ(sent.status, 1) << sent.err;
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, "quillmere: the fake transport: the plugin " + plugin_ +
                          " did not read its request within 10000 ms\n");
}

TEST_F(StalledPlugin, AReadThatDoesNotMovePastItsStartFailsNamingThePluginAndTheQueue) {
  ASSERT_EQ(bus({"send", "asks"}, R"({"q":"tea"})", "").status, 0);
  Outcome asked = bus({"ask", "asks", "--timeout", "2"}, R"({"q":"milk"})", "stuck-reads");
  ASSERT_FALSE(asked.timed_out) << "ask looped on reads that do not advance";
  EXPECT_EQ(asked.status, 1) << asked.err;
  const std::string failure = "the fake transport: the plugin " + plugin_ +
                              " answered a read of asks after position 1 with records that do not move past it";
  EXPECT_EQ(asked.out, "{\"answer\":\"refused\",\"reason\":\"" + failure + "\"}\n");
  EXPECT_EQ(asked.err, "quillmere: " + failure + "\n");
}

}  // namespace
}  // namespace qm::e2e
