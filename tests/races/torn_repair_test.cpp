// A verb that reads a log without its lock (a listening `ask`, the refresh of
// `status`, the first pass of `next`) while another process repairs the log's
// torn tail: the writer cuts the torn bytes and appends its own record where
// they stood. The verb runs here, in the test's process; the writer is the
// program, run as a child at the moment the verb's walk goes on reading the
// torn line past its first bytes (made certain by the file read hook). Every
// record the verb prints, folds into its saved state or claims must be one the
// log holds.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line/command_line.h"
#include "cli/main/dispatch.h"
#include "cli/verb/output.h"
#include "platform/env/fake_env.h"
#include "platform/fs/file.h"
#include "platform/fs/read_hook_test_support.h"
#include "platform/fs/temp_dir.h"
#include "platform/process/process.h"

namespace qm {
namespace {

// The writer acts before the first read that goes on with the torn line once
// a walk has started at its first byte: a verb may count the log's records
// first, reading it from the start in pieces of its own.
constexpr fs::ReadWithin kAfterTheWalkStarts = fs::ReadWithin::AfterReadAtBegin;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Torn lines shorter than a read (the read that meets the end of the file,
// then one more there) and longer than one.
struct Torn {
  const char* name;
  std::size_t torn;
  std::size_t fresh;  // of the writer's record's padding
};
constexpr Torn kTorn[] = {{"short torn tail", 40, 90}, {"torn line longer than a read", 600 * 1024, 700 * 1024}};

class TornRepairRace : public ::testing::Test {
 protected:
  void SetUp() override { write_config(); }
  void write_config() {
    ASSERT_TRUE(fs::write_file(
        config_, fmt::format("version: 1\ntransport:\n  kind: local\n  dir: {}\nqueues:\n"
                             "  asks:\n    policy:\n      hold_pending: true\n    answers: answers\n"
                             "  answers: {{}}\n"
                             "  st:\n    policy:\n      hold_pending: true\n      projection: st.state\n",
                             bus_)));
  }

  // The program as a child, on this bus.
  Ran program(std::vector<std::string> args, std::string_view input = {}) {
    args.insert(args.end(), {"--config", config_});
    process::SpawnOptions options{.program = QM_PROGRAM, .args = std::move(args)};
    options.environment.set = {{"PATH", "/usr/bin:/bin"}};
    auto ran = process::run(options, input, {.timeout = std::chrono::seconds(120)});
    if (!ran) return Ran{-1, "", ran.error().message()};
    return Ran{ran->exit.status.value_or(-1), ran->out, ran->err};
  }

  // A verb in this process, with its own standard streams.
  Ran here(std::vector<std::string> args, std::string input = {}) {
    args.insert(args.end(), {"--config", config_});
    FakeEnv env;
    env.set_stdin(std::move(input));
    auto cli = cli::parse_arguments(std::span<const std::string>(args),
                                    [&](const std::string& name) { return env.get(name); });
    if (!cli) return Ran{2, "", cli.error().text};
    cli::StdoutLock out(env);
    cli::VerbContext context{out, env};
    const cli::VerbResult result = cli::dispatch(std::move(*cli), context);
    return Ran{result ? 0 : result.error().exit_status(), env.out(), result ? env.err() : env.err() + result.error().message};
  }

  // Appends a torn line of `bytes` to `log` and returns where it starts.
  std::uint64_t tear(const std::string& log, std::string opening, std::size_t bytes) {
    auto file = fs::File::open(log, fs::OpenOptions::append_create());
    EXPECT_TRUE(file);
    auto size = file->size();
    EXPECT_TRUE(size);
    opening.append(bytes > opening.size() ? bytes - opening.size() : 0, 'A');
    EXPECT_TRUE(file->write_all(opening));
    return *size;
  }

  std::string read(const std::string& path) {
    auto bytes = fs::read_file(path);
    return bytes ? *bytes : std::string();
  }

  fs::TempDir dir_;
  std::string bus_ = dir_ / "bus";
  std::string config_ = dir_ / "bus.yaml";
};

// Whether `text` holds a run of the torn line's bytes.
bool holds_torn_bytes(const std::string& text) { return text.find("AAAAAAAA") != std::string::npos; }

TEST_F(TornRepairRace, AListeningAskPrintsTheReplyTheAnswersLogHolds) {
  for (const Torn& torn : kTorn) {
    SCOPED_TRACE(torn.name);
    write_config();
    // A question whose asker gave up, and a torn reply on the answers log.
    Ran asked = program({"ask", "asks", "--timeout", "0"}, R"({"q":1})");
    ASSERT_EQ(asked.status, 1) << asked.err;
    const std::string correlation = asked.err.substr(asked.err.find("c-"), 34);
    const std::string answers = bus_ + "/answers.jsonl";
    const std::uint64_t at = tear(answers, "{\"r\":\"", torn.torn);

    const std::string fresh(torn.fresh, 'B');
    Ran replied;
    Ran listened;
    {
      fs::OnceBeforeRead hook(
          answers, at, at + torn.torn,
          [&] { replied = program({"reply", "asks", "--correlation", correlation}, "{\"r\":\"" + fresh + "\"}"); },
          kAfterTheWalkStarts);
      listened = here({"ask", "asks", "--correlation", correlation, "--timeout", "60"});
      ASSERT_TRUE(hook.acted());
    }
    ASSERT_EQ(replied.status, 0) << replied.err;
    ASSERT_EQ(listened.status, 0) << listened.err;
    EXPECT_FALSE(holds_torn_bytes(read(answers)));
    EXPECT_FALSE(holds_torn_bytes(listened.out)) << listened.out.size() << " bytes printed";
    EXPECT_NE(listened.out.find("\"r\":\"" + fresh + "\""), std::string::npos);
    std::filesystem::remove_all(bus_);
  }
}

// A claim of a queue with state runs in the queue's exclusive section, which
// repairs the tail first; it meets the race through the state `status` saved.
TEST_F(TornRepairRace, StatusSavesOnlyRecordsTheLogHoldsAndNextClaimsThem) {
  for (const Torn& torn : kTorn) {
    SCOPED_TRACE(torn.name);
    write_config();
    ASSERT_EQ(program({"send", "st"}, R"({"n":1})").status, 0);
    ASSERT_EQ(program({"next", "st"}).status, 0);  // the state is saved, then read on from
    const std::string log = bus_ + "/st.jsonl";
    const std::uint64_t at = tear(log, "{\"event\":\"queued\",\"id\":1,\"pad\":\"", torn.torn);

    const std::string fresh(torn.fresh, 'B');
    Ran sent;
    Ran status;
    {
      fs::OnceBeforeRead hook(
          log, at, at + torn.torn, [&] { sent = program({"send", "st"}, "{\"pad\":\"" + fresh + "\"}"); },
          kAfterTheWalkStarts);
      status = here({"status", "st"});
      ASSERT_TRUE(hook.acted());
    }
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_FALSE(holds_torn_bytes(status.out)) << status.out.size() << " bytes printed";
    EXPECT_FALSE(holds_torn_bytes(read(bus_ + "/st.state")));
    EXPECT_FALSE(holds_torn_bytes(read(log)));

    // What a later claim makes of the saved state: the writer's record.
    Ran claimed = program({"next", "st"});
    ASSERT_EQ(claimed.status, 0) << claimed.err;
    EXPECT_NE(claimed.out.find("\"pad\":\"" + fresh + "\""), std::string::npos) << claimed.out.substr(0, 200);
    EXPECT_FALSE(holds_torn_bytes(read(log)));
    std::filesystem::remove_all(bus_);
  }
}

}  // namespace
}  // namespace qm
