// The built-in planner channel through the built program: a bus opened with
// only a transport directory stamps surfaces, splits a reply envelope into
// its commands and its reply, and refuses what the grants do not allow.
#include <regex>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

// The helper gives each command line the same transport directory and no configuration, so what
// one `channel` call appends, the next can claim or count, and the steps of a test depend on their
// order. The second test calls `run` directly, because there a configuration names the directory
// and narrows the grants.
class PlannerChannel : public E2eTest {
 protected:
  Outcome channel(std::vector<std::string> args, std::string stdin_text = {}) const {
    args.push_back("--transport-dir");
    args.push_back("channel");
    return run(Invocation{std::move(args), std::move(stdin_text), {}, {}});
  }
};

TEST_F(PlannerChannel, SurfacesAreStampedAndReplyEnvelopesSplit) {
  Outcome surface = channel({"send", "surfaces"}, R"({"kind":"gate","message":"review","source":"gate","blocking":true})");
  ASSERT_EQ(surface.status, 0) << surface.err;
  EXPECT_TRUE(std::regex_match(surface.out, std::regex("\\{\"queue\":\"surfaces\",\"position\":[0-9]+,\"id\":0\\}\n")))
      << surface.out;
  Outcome claimed = channel({"next", "surfaces"});
  ASSERT_EQ(claimed.status, 0) << claimed.err;
  // The stamps go around the sender's fields: `id` in front and `queued_at` behind. The time
  // differs from run to run, so a pattern stands in for it.
  EXPECT_TRUE(std::regex_search(
      claimed.out, std::regex("\"record\":\\{\"id\":0,\"kind\":\"gate\",\"message\":\"review\",\"source\":\"gate\","
                              "\"blocking\":true,\"queued_at\":[0-9]+\\}\\}\n$")))
      << claimed.out;

  // The command lands first, then the reply.
  Outcome split = channel({"send", "replies"},
                          R"({"version":3,"message":"m","commands":[{"op":"settle","landing":"abc123"}]})");
  ASSERT_EQ(split.status, 0) << split.err;
  // One envelope prints two landings, and both carry id 0 because each queue numbers its own
  // records from zero.
  EXPECT_TRUE(std::regex_match(split.out, std::regex("\\{\"queue\":\"commands\",\"position\":[0-9]+,\"id\":0\\}\n"
                                                     "\\{\"queue\":\"replies\",\"position\":[0-9]+,\"id\":0\\}\n")))
      << split.out;
  // Nine characters are `commands` and the space after it; the position that follows is left open.
  EXPECT_EQ(channel({"next", "commands", "--format", "text"}).out.substr(0, 9), "commands ");

  Outcome unknown_op = channel({"send", "commands"}, R"({"commands":[{"op":"launch"}]})");
  EXPECT_NE(unknown_op.status, 0);
  EXPECT_TRUE(unknown_op.err.starts_with("quillmere: commands: ")) << unknown_op.err;
  EXPECT_EQ(unknown_op.out, "");

  Outcome status = channel({"status", "--format", "text"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("command-outcomes records=0"), std::string::npos) << status.out;
  // Only the `settle` split from the envelope is counted: the refused `launch` appended nothing,
  // and the claim above did not lower the count. The newline in front ties the match to a line
  // start, and the space behind keeps `records=10` from passing.
  EXPECT_NE(status.out.find("\ncommands records=1 "), std::string::npos) << status.out;
}

TEST_F(PlannerChannel, NarrowedGrantsRefuseWithTheirReason) {
  write_file("channel.yaml",
             "version: 1\ntransport:\n  kind: local\n  dir: channel\nprofile: planner-channel\nauthors:\n  planner:\n"
             "    capabilities: [note]\n");
  Outcome refused = run(Invocation{{"send", "commands", "--config", "channel.yaml"},
                                   R"({"commands":[{"op":"drop"}]})", {}, {}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "quillmere: commands: 'drop' is not an op the planner may issue: the configuration does not grant it. "
            "Surface it to the planner instead\n");
  // The same configuration lets `note` through, which shows that `drop` failed for want of a grant
  // and not because the file was unusable.
  Outcome allowed = run(Invocation{{"send", "commands", "--config", "channel.yaml"},
                                   R"({"commands":[{"op":"note"}]})", {}, {}});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
}

}  // namespace
}  // namespace qm::e2e
