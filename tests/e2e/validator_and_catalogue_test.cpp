// Children that must not outlive the program, and the built-in catalogue as
// `deliver` and `schema gen` meet it:
// - a validator (or its pass cache's fingerprint command) that waits for ever
//   ends when the `send` waiting for it is killed, while a transport plugin
//   is left to see its input close and end by itself;
// - a pass file that is not a plain file (a named pipe, a link) is a miss:
//   the validator runs, and its pass replaces what stood there;
// - `deliver` checks a message against the transport plugin protocol's
//   schemas, which the catalogue holds beside the agent documents;
// - the planner-channel records publish the correlation's schema as the bus
//   defines it.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/e2e/harness.h"

namespace qm::e2e {
namespace {

namespace fsys = std::filesystem;

// Whether process `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// A process the test saw start: killed at the end if it still runs, so a
// failing test leaves nothing behind.
struct Witnessed {
  pid_t pid = -1;
  ~Witnessed() {
    if (pid > 0 && !ended(pid)) ::kill(pid, SIGKILL);
  }
};

// Writes its pid to the file named by its argument, then waits for ever as
// the same process.
constexpr const char* kWaitForEver = R"(#!/bin/sh
echo $$ > "$1.tmp" && mv "$1.tmp" "$1"
exec sleep 600
)";

class ChildrenOfAKilledSend : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    const fsys::path script = write_file("wait-for-ever.sh", kWaitForEver);
    fsys::permissions(script, fsys::perms::owner_all);
  }

  std::string at(const std::string& name) const { return (dir() / name).string(); }

  // The validators of every case: one that waits for ever on `hangs`, and on
  // `cached` a validator whose pass cache's fingerprint command does.
  std::string validators() const {
    const std::string wait = "[\"/bin/sh\", \"" + at("wait-for-ever.sh") + "\", ";
    return "queues:\n  hangs: {}\n  cached: {}\nvalidators:\n"
           "  - on: hangs\n    kind: command\n    command: " + wait + "\"" + at("validator.pid") + "\"]\n"
           "  - on: cached\n    kind: command\n    command: [\"/bin/true\"]\n"
           "    cache:\n      dir: passes\n      bar_fingerprint: " + wait + "\"" + at("fingerprint.pid") + "\"]\n";
  }

  // Starts `send` on `queue`, waits until the child writes `pid_file`, kills
  // the send with SIGKILL and gives the child's pid.
  pid_t kill_send_while_waiting(const std::string& queue, const std::string& pid_file,
                                std::vector<std::pair<std::string, std::string>> env = {}) {
    Running send = start(Invocation{.args = {"send", queue, "--config", "bus.yaml"}, .env_set = std::move(env)});
    EXPECT_EQ(send.failure(), "");
    send.feed("{\"n\":1}");
    send.close_input();
    pid_t pid = -1;
    EXPECT_TRUE(holds_within([&] {
      const std::string text = read_file(pid_file);
      if (text.empty() || text.back() != '\n') return false;
      pid = static_cast<pid_t>(std::stol(text));
      return true;
    })) << "the child never started; the send said: " << send.err();
    EXPECT_FALSE(ended(pid));
    const Outcome killed = send.stop(SIGKILL);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(killed.out, "");
    return pid;
  }
};

TEST_F(ChildrenOfAKilledSend, AValidatorOrFingerprintCommandThatWaitsForEverEndsWithTheSend) {
  write_file("bus.yaml", "version: 1\ntransport:\n  kind: local\n  dir: bus\n" + validators());
  for (const auto& [queue, pid_file] : {std::pair{"hangs", "validator.pid"}, {"cached", "fingerprint.pid"}}) {
    Witnessed child{kill_send_while_waiting(queue, pid_file)};
    EXPECT_TRUE(holds_within([&] { return ended(child.pid); })) << pid_file << " names a process still running";
  }
  // Nothing was judged, so nothing landed.
  EXPECT_EQ(read_file("bus/hangs.jsonl"), "");
}

// A plugin keeps storage: it is left to see its input close and end by
// itself, which the wrapper below records. A signal would end the wrapper
// before it could.
TEST_F(ChildrenOfAKilledSend, APluginIsLeftToEndByItself) {
  fsys::create_directories(dir() / "bin");
  fsys::create_directories(dir() / "store");
  const fsys::path plugin = write_file(
      "bin/quillmere-transport-watched",
      "#!/bin/sh\n\"" + std::string(QM_FAKE_PLUGIN) + "\"\nsleep 0.2\necho \"ended $?\" > \"" + at("plugin.ended") +
          "\"\n");
  fsys::permissions(plugin, fsys::perms::owner_all);
  write_file("bus.yaml", "version: 1\ntransport:\n  kind: watched\n  dir: " + at("store") + "\n" + validators());

  Witnessed validator{kill_send_while_waiting("hangs", "validator.pid", {{"PATH", at("bin") + ":/usr/bin:/bin"}})};
  EXPECT_TRUE(holds_within([&] { return ended(validator.pid); }));
  EXPECT_TRUE(holds_within([&] { return read_file("plugin.ended") == "ended 0\n"; }))
      << "the plugin did not end by itself: " << read_file("plugin.ended");
}

// A pass counts only as the plain file the cache writes: a named pipe in
// its place is not waited on and a link is not followed, so either is a
// miss, and the pass of the run replaces it.
class PassCacheFiles : public E2eTest {};

TEST_F(PassCacheFiles, APassFileThatIsNotAPlainFileIsAMissAndTheValidatorRuns) {
  const std::string runs = (dir() / "runs").string();
  write_file("bus.yaml", "version: 1\ntransport:\n  kind: local\n  dir: bus\nqueues:\n  guarded: {}\nvalidators:\n"
                         "  - on: guarded\n    kind: command\n"
                         "    command: [\"/bin/sh\", \"-c\", \"cat > /dev/null; echo ran >> '" + runs + "'\"]\n"
                         "    cache:\n      dir: passes\n      bar_fingerprint: [\"/bin/echo\", \"rules v1\"]\n");
  const auto validate = [&] {
    Invocation invocation{.args = {"validate", "guarded", "--config", "bus.yaml"}, .stdin_text = "{\"n\":1}"};
    invocation.timeout_seconds = 30;  // a guard: a blocked open fails the test rather than holding it up
    return run(std::move(invocation));
  };
  const auto validator_runs = [&] {
    const std::string text = read_file("runs");
    return std::count(text.begin(), text.end(), '\n');
  };
  const std::string pass_line = "{\"queue\":\"guarded\",\"verdict\":\"pass\"}\n";
  ASSERT_EQ(validate().out, pass_line);
  ASSERT_EQ(validator_runs(), 1);
  const std::vector<std::string> stored = names_in("passes");
  ASSERT_EQ(stored.size(), 1u);
  const std::string pass = (dir() / "passes" / stored[0]).string();
  const std::string kept = (dir() / "kept.pass.json").string();
  std::filesystem::copy_file(pass, kept);
  ASSERT_EQ(validate().out, pass_line);
  ASSERT_EQ(validator_runs(), 1) << "a stored pass is honoured without a run";

  struct Row {
    std::string what;
    std::function<bool()> plant;  // in place of the pass file
  };
  const Row rows[] = {
      {"a named pipe", [&] { return ::mkfifo(pass.c_str(), 0600) == 0; }},
      {"a link to the very pass, kept outside", [&] { return ::symlink(kept.c_str(), pass.c_str()) == 0; }},
  };
  long expected_runs = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(std::filesystem::remove(pass));
    ASSERT_TRUE(row.plant());
    const Outcome judged = validate();
    if (judged.timed_out) {
      ADD_FAILURE() << "`validate` blocked";
      continue;
    }
    EXPECT_EQ(judged.status, 0) << judged.err;
    EXPECT_EQ(judged.out, pass_line);
    EXPECT_EQ(validator_runs(), ++expected_runs) << "the validator ran";
    // Its pass took the place of what was planted, and holds again.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(pass)));
    EXPECT_EQ(names_in("passes"), stored);
    EXPECT_EQ(validate().out, pass_line);
    EXPECT_EQ(validator_runs(), expected_runs);
  }
}

const std::string kReceiver = std::string(QM_BINARY_DIR) + "/tests/e2e/qm_spool_receiver";

class DeliverChecksTheCatalogue : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    write_file("spool/spool.json", R"({"schema_version": 1, "schema": "quillmere.transport-hello@1"})");
  }
};

TEST_F(DeliverChecksTheCatalogue, AMessageThatIsNotTheDeclaredTransportLineIsRefusedBeforeOffering) {
  expect_cases({
      {{"deliver", "spool", "--wait", "0", "--message", "5"}, "", "",
       "quillmere: the message is not the quillmere.transport-hello@1 the spool's receiver takes: "
       "quillmere.transport-hello@1: at : 5 is not of type \"object\"\n",
       1},
      {{"deliver", "spool", "--wait", "0", "--message",
        R"({"protocol":"quillmere-transport","version":1,"config":{"dir":"d"}})"},
       "", "",
       "quillmere: the message is not the quillmere.transport-hello@1 the spool's receiver takes: "
       "quillmere.transport-hello@1: at /config: \"kind\" is a required property\n",
       1},
  });
  expect_names("spool", {"spool.json"});
}

TEST_F(DeliverChecksTheCatalogue, AConformingTransportLineIsOffered) {
  Running receiver = start_program(kReceiver, Invocation{.args = {(dir() / "spool").string(), "echo"}});
  ASSERT_EQ(receiver.failure(), "");
  ASSERT_EQ(receiver.next_line(), "bound");
  const std::string hello = R"({"protocol":"quillmere-transport","version":1,"config":{"kind":"nats","servers":[1]}})";
  const Outcome o = run({"deliver", "spool", "--message", hello});
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, R"({"offer":{"schema_version":1,"schema":"quillmere.transport-hello@1","message":)" + hello + "}}\n");
  EXPECT_EQ(receiver.finish().status, 0);
}

// The planner-channel records refer to the correlation's own schema, its
// keys in the bus's order.
TEST(PublishedCorrelation, KeysRunTypeDescriptionPattern) {
  const std::string correlation =
      "    \"Correlation\": {\n"
      "      \"type\": \"string\",\n"
      "      \"description\": \"Which question a reply answers: the token the bus minted when it was asked.\",\n"
      "      \"pattern\": \"^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$\"\n"
      "    }\n";
  for (const char* id : {"agent.planner-surface@1", "agent.queued-reply@1"}) {
    const Outcome gen = run_program(quillmere_binary(), Invocation{.args = {"schema", "gen", "--lang", "json", id}});
    EXPECT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find(correlation), std::string::npos) << id << ":\n" << gen.out;
  }
}

}  // namespace
}  // namespace qm::e2e
