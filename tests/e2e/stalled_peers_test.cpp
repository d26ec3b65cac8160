// Peers that stall or flood the program: a transport plugin that stops
// reading, that answers slowly but steadily, or whose reads never move on,
// and frame streams with lines at and past the longest frame a session
// holds. Every run has a guard, so a program that hangs makes its test fail
// instead of holding the suite.
#include <chrono>
#include <filesystem>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// The most bytes one frame may hold: the payload limit of every input.
constexpr std::size_t kFrameLimit = 64u << 20;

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

TEST_F(StalledPlugin, ARequestLargerThanThePipeFailsAtTheSilenceLimitWhenThePluginStopsReading) {
  // One record of 1 MB: far more than a pipe holds, so the write itself stalls.
  const std::string record = "{\"blob\":\"" + std::string(1u << 20, 'x') + "\"}";
  Outcome sent = bus({"send", "jobs"}, record, "deaf");
  ASSERT_FALSE(sent.timed_out) << "send hung on a plugin that stopped reading";
  EXPECT_EQ(sent.status, 1) << sent.err;
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, "quillmere: the fake transport: the plugin " + plugin_ +
                          " stopped reading its request and took no byte of it for 10000 ms\n");
}

TEST_F(StalledPlugin, APluginThatSendsALargeReplyAPieceAtATimeFor15SecondsIsWaitedFor) {
  // One record of 1 MB, whose read the plugin answers as a slow store would:
  // in 30 pieces, half a second apart, 15 s in all and far past the 10 s
  // limit, never silent for long.
  const std::string record = "{\"blob\":\"" + std::string(1u << 20, 'x') + "\"}";
  Outcome sent = bus({"send", "jobs"}, record, "");
  ASSERT_EQ(sent.status, 0) << sent.err;
  const auto started = std::chrono::steady_clock::now();
  Outcome claimed = bus({"next", "jobs"}, "", "slow-store");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(claimed.timed_out);
  EXPECT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(claimed.err, "");
  EXPECT_EQ(claimed.out, "{\"queue\":\"jobs\",\"position\":1,\"record\":" + record + "}\n");
  EXPECT_GT(took, std::chrono::seconds(10));
}

TEST_F(StalledPlugin, AReadThatDoesNotMovePastItsStartFailsNamingThePluginAndTheQueue) {
  ASSERT_EQ(bus({"send", "asks"}, R"({"q":"tea"})", "").status, 0);
  // The reads fail at once; the wait is only a bound, long enough that a busy
  // machine never reaches it first.
  Outcome asked = bus({"ask", "asks", "--timeout", "60"}, R"({"q":"milk"})", "stuck-reads");
  ASSERT_FALSE(asked.timed_out) << "ask looped on reads that do not advance";
  EXPECT_EQ(asked.status, 1) << asked.err;
  const std::string failure = "the fake transport: the plugin " + plugin_ +
                              " answered a read of asks after position 1 with records that do not move past it";
  EXPECT_EQ(asked.out, "{\"answer\":\"refused\",\"reason\":\"" + failure + "\"}\n");
  EXPECT_EQ(asked.err, "quillmere: " + failure + "\n");
}

class LongFrames : public LocalBusTest {
 protected:
  LongFrames()
      : LocalBusTest("codecs:\n  shop:\n    select: kind\n    frames:\n      order:\n"
                     "        schema: shop.order@1\n        bindings:\n          - do: answer\n"
                     "            response: {n: \"{frame.n}\"}\n") {}
  void SetUp() override {
    LocalBusTest::SetUp();
    write_file("order.json", R"({"type":"object","required":["n"],"properties":{"n":{"type":"number"}}})");
    ASSERT_EQ(run({"schema", "register", "shop.order@1", "--file", "order.json", "--registry", "reg"}).status, 0);
  }
  // A frame of exactly `bytes` bytes (without its line end).
  static std::string frame(int n, std::size_t bytes) {
    std::string head = "{\"kind\":\"order\",\"n\":" + std::to_string(n) + ",\"pad\":\"";
    std::string text = head + std::string(bytes - head.size() - 2, 'x') + "\"}";
    return text;
  }
  Outcome serve(std::vector<std::string> extra, std::string frames) const {
    std::vector<std::string> args = {"serve", "jobs", "--codec", "shop", "--registry", "reg"};
    args.insert(args.end(), extra.begin(), extra.end());
    Invocation invocation = on_bus(std::move(args), std::move(frames));
    invocation.timeout_seconds = 300;
    return run(std::move(invocation));
  }
};

TEST_F(LongFrames, AFrameOfThePayloadLimitIsAnsweredAndALongerOneEndsTheSessionNamingItsLine) {
  Outcome at_limit = serve({}, frame(1, kFrameLimit) + "\r\n" + frame(2, 40) + "\n");
  ASSERT_FALSE(at_limit.timed_out);
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
  EXPECT_EQ(at_limit.out, "{\"n\":1}\n{\"n\":2}\n");
  EXPECT_EQ(at_limit.err, "");

  // The answers before the long line stand; nothing after it is handled.
  Outcome past = serve({}, frame(1, 40) + "\n" + frame(2, kFrameLimit + 1) + "\n" + frame(3, 40) + "\n");
  ASSERT_FALSE(past.timed_out);
  EXPECT_EQ(past.status, 1) << past.err;
  EXPECT_EQ(past.out, "{\"n\":1}\n");
  EXPECT_EQ(past.err,
            "quillmere: the frame stream could not be read: line 2 is longer than the 67108864 bytes a frame may "
            "hold\n");

  // A last line without its line feed is bounded the same way.
  Outcome last = serve({}, frame(1, kFrameLimit + 1));
  EXPECT_EQ(last.status, 1) << last.err;
  EXPECT_EQ(last.out, "");
  EXPECT_EQ(last.err,
            "quillmere: the frame stream could not be read: line 1 is longer than the 67108864 bytes a frame may "
            "hold\n");
}

TEST_F(LongFrames, AFrameFileThatCannotBeReadEndsTheSessionWithTheReadersError) {
  std::filesystem::create_directories(dir() / "frames");
  Outcome ran = serve({"--file", "frames"}, "");
  ASSERT_FALSE(ran.timed_out);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "quillmere: the frame stream could not be read: Is a directory\n");
}

}  // namespace
}  // namespace qm::e2e
