/*
 * Runs real programs such as /bin/sh, /bin/cat and /bin/ls as children and checks what comes back
 * from them. Most cases build options with shell(), pass them to run() with input and limits, and
 * then compare output, exit and flags; the spawn() cases hold the child themselves and read or
 * reap it directly. The result of run() is asserted before it is dereferenced, so a child that
 * fails to start ends the test with its message. Timing cases set a long sleep against a much
 * shorter bound, so a hang shows up as a failure.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "platform/fs/temp_dir.h"
#include "platform/process/test_support.h"

namespace qm::process {
namespace {

using namespace std::chrono_literals;
using test_support::shell;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  // A trailing newline adds no empty last entry: "0\n1\n" gives two lines.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(ProcessRun, GathersOutputErrorAndExitStatus) {
  struct Case {
    std::string script;
    std::string input;
    std::string out;
    std::string err;
    // Empty when a signal ended the child: `exit 3` gives status 3 and signal 0, while `kill -9
    // $$` gives no status and signal SIGKILL.
    std::optional<int> status;
    int signal;
  };
  const Case cases[] = {
      {"cat", "hello\nworld\n", "hello\nworld\n", "", 0, 0},
      {"echo out; echo oops >&2; exit 3", "", "out\n", "oops\n", 3, 0},
      {"cat >/dev/null; exit 1", "ignored", "", "", 1, 0},
      {"echo partial; kill -9 $$", "", "partial\n", "", std::nullopt, SIGKILL},
      {"kill -TERM $$", "", "", "", std::nullopt, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto ran = run(shell(c.script), c.input);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(ran->out, c.out);
    EXPECT_EQ(ran->err, c.err);
    EXPECT_EQ(ran->exit.status, c.status);
    EXPECT_EQ(ran->exit.signal, c.signal);
    EXPECT_FALSE(ran->timed_out);
  }
}

TEST(ProcessRun, MissingOrUnrunnableProgramFailsToStart) {
  fs::TempDir dir;
  std::string not_executable = dir / "plain";
  // Mode 0644 has no execute bit, which is what makes the start fail with EACCES. A failed open
  // gives -1, which close also rejects, so the one assertion covers both calls.
  ASSERT_EQ(::close(::open(not_executable.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  struct Case {
    std::string program;
    int error_number;
  };
  for (const auto& c : {Case{"/no/such/program", ENOENT}, Case{not_executable, EACCES}}) {
    SpawnOptions options;
    options.program = c.program;
    auto ran = run(options, "input");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().operation, "start");
    EXPECT_EQ(ran.error().error_number, c.error_number);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text after the colon is left unchecked.
    EXPECT_EQ(ran.error().message().rfind("cannot start " + c.program + ": ", 0), 0u) << ran.error().message();
  }
}

TEST(ProcessRun, ChildWritingMegabytesToStderrBeforeReadingDoesNotDeadlock) {
  std::string input(1u << 20, 'x');
  // The child writes 5000000 bytes to stderr before wc reads anything, and both that and the 1 MiB
  // input exceed what a pipe normally holds. A parent that wrote all its input before draining
  // stderr would block while the child blocked too. wc then counts 1 << 20 = 1048576 bytes,
  // proving that the whole input arrived.
  auto ran = run(shell("head -c 5000000 /dev/zero >&2; wc -c"), input);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->err.size(), 5000000u);
  EXPECT_EQ(ran->out, "1048576\n");
  EXPECT_EQ(ran->exit.status, 0);
  EXPECT_FALSE(ran->input_refused);
}

TEST(ProcessRun, ChildThatExitsWithoutReadingRefusesItsInputWithoutKillingUs) {
  // A SIGPIPE here would end the test program.
  std::string input(10u << 20, 'r');
  auto began = std::chrono::steady_clock::now();
  // Ten MiB cannot fit in the pipe's buffer, so the write cannot finish before the shell exits and
  // must meet the closed reader.
  auto ran = run(shell("exit 0"), input);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->exit.status, 0);
  EXPECT_TRUE(ran->input_refused);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

TEST(ProcessRun, DeadlineKillsAndReapsAHungChild) {
  RunLimits limits;
  limits.timeout = 200ms;
  auto began = std::chrono::steady_clock::now();
  // exec replaces the shell with sleep, so the kill hits the sleeping process itself and no
  // grandchild is left holding the pipes.
  auto ran = run(shell("exec sleep 30"), "", limits);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE(ran->timed_out);
  EXPECT_EQ(ran->exit.signal, SIGKILL);
  EXPECT_FALSE(ran->exit.status);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

TEST(ProcessRun, DeadlineAlsoStopsAChildThatNeverReadsALargeInput) {
  RunLimits limits;
  limits.timeout = 200ms;
  // The input is larger than the pipe holds, so writing stalls until the deadline kills the only
  // reader; the input then counts as refused as well as the run as timed out.
  auto ran = run(shell("exec sleep 30"), std::string(4u << 20, 'x'), limits);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_TRUE(ran->timed_out);
  EXPECT_TRUE(ran->input_refused);
}

TEST(ProcessRun, ADescendantHoldingThePipesDoesNotKeepUsWaiting) {
  auto began = std::chrono::steady_clock::now();
  // The background sleep inherits stdout and stderr, so end of file would come only after 30
  // seconds. Finishing within the 20 second bound means the shell's own exit has to end the wait.
  auto ran = run(shell("sleep 30 & echo done"), "");
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->out, "done\n");
  EXPECT_EQ(ran->exit.status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

TEST(ProcessRun, OutputPastTheLimitIsReadAndDropped) {
  RunLimits limits;
  limits.output_limit = 1000;
  // Each stream writes far more than a pipe normally holds, so a parent that stopped reading at
  // 1000 bytes would leave head blocked. The limit counts per stream: 1000 bytes are kept of each.
  auto ran = run(shell("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"), "", limits);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->out.size(), 1000u);
  EXPECT_EQ(ran->err.size(), 1000u);
  EXPECT_EQ(ran->exit.status, 0);
}

TEST(ProcessRun, WriterThreadCarriesItsNameCutToFifteenBytes) {
  RunLimits limits;
  limits.writer_thread_name = "quillmere-validator-stdin";
  // The child takes one byte, so the writer is running, then lists our threads.
  auto ran = run(shell("dd bs=1 count=1 of=/dev/null 2>/dev/null; cat /proc/$PPID/task/*/comm; cat >/dev/null"),
                 std::string(1u << 20, 'x'), limits);
  ASSERT_TRUE(ran) << ran.error().message();
  auto names = lines(ran->out);
  // Linux keeps 16 bytes for a thread name including the final null, so the 25 characters given
  // are cut to these 15.
  EXPECT_NE(std::find(names.begin(), names.end(), "quillmere-valid"), names.end()) << ran->out;
}

TEST(ProcessEnvironment, EntriesRemoveReplaceAndAdd) {
  Environment environment;
  environment.base = {"A=1", "B=2", "C=3", "junk", "E=x=y"};
  environment.unset = {"B", "Z"};
  environment.set = {{"C", "9"}, {"D", "4"}, {"D", "5"}};
  // B is removed, and unsetting the absent Z does nothing. "junk" is dropped for having no '=',
  // while E keeps its value "x=y" because only the first '=' separates. C loses its old place and
  // follows the kept entries with its new value, and the later of the two D values wins.
  EXPECT_EQ(environment.entries(), (std::vector<std::string>{"A=1", "E=x=y", "C=9", "D=5"}));
}

TEST(ProcessSpawn, ChildGetsExactlyTheGivenEnvironment) {
  SpawnOptions options;
  options.program = "/usr/bin/env";
  options.environment.base = {"KEEP=yes", "DROP=no", "PATH=/bin"};
  options.environment.unset = {"DROP"};
  options.environment.set = {{"ADDED", "a b"}};
  auto ran = run(options, "");
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->out, "KEEP=yes\nPATH=/bin\nADDED=a b\n");
}

TEST(ProcessSpawn, ChildInheritsOnlyTheThreeStandardDescriptors) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  SpawnOptions options;
  options.program = "/bin/ls";
  options.args = {"/proc/self/fd"};
  auto ran = run(options, "");
  ::close(leaky);
  ASSERT_TRUE(ran) << ran.error().message();
  // ls itself holds one more descriptor: the directory it is listing.
  auto fds = lines(ran->out);
  ASSERT_EQ(fds.size(), 4u) << ran->out;
  // ls sorts its output, so the standard descriptors come first; the number of the fourth is not
  // checked.
  EXPECT_EQ(fds[0], "0");
  EXPECT_EQ(fds[1], "1");
  EXPECT_EQ(fds[2], "2");
}

TEST(ProcessSpawn, ChildStartsWithDefaultSignalsAndNothingBlocked) {
  // Ignored signals and the blocked mask both survive exec, so without a reset in the child these
  // settings would show in its status.
  test_support::AlteredSignals altered;
  ASSERT_TRUE(altered.set());

  SpawnOptions options;
  options.program = "/bin/cat";
  options.args = {"/proc/self/status"};
  auto ran = run(options, "");

  altered.restore();
  ASSERT_TRUE(ran) << ran.error().message();
  // Reads the 16 hex digits after "key:\t"; the 2 skips the colon and the tab. A missing key gives
  // all ones, so the comparisons with zero fail instead of passing by accident.
  auto mask = [&](const std::string& key) -> unsigned long long {
    auto at = ran->out.find(key + ":\t");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(ran->out.substr(at + key.size() + 2, 16), nullptr, 16);
  };
  // Signal n is bit n - 1 of the mask: SIGPIPE, 13, is 0x1000.
  auto bit = [](int signal) { return 1ull << (signal - 1); };
  EXPECT_EQ(mask("SigBlk"), 0ull) << ran->out;
  // The C library's own internal signals may stay as they are; SIGPIPE not.
  EXPECT_EQ(mask("SigIgn") & bit(SIGPIPE), 0ull) << ran->out;
  // The low 31 bits cover signals 1 to 31, leaving out the real-time range.
  EXPECT_EQ(mask("SigIgn") & ((1ull << 31) - 1), 0ull) << ran->out;
}

TEST(ProcessSpawn, NullStreamsAndWorkingDirectory) {
  fs::TempDir dir;
  auto options = shell("pwd; pwd >&2; cat");
  options.working_directory = dir.path();
  // With a null stdin cat meets end of file at once, and the null stderr swallows the second pwd,
  // so one line is left to read.
  options.in = Stream::Null;
  options.err = Stream::Null;
  auto child = spawn(options);
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_EQ(child->stdin_fd(), -1);
  EXPECT_EQ(child->stderr_fd(), -1);
  ASSERT_GE(child->stdout_fd(), 0);
  std::string out;
  char buffer[256];
  // Read to end of file before waiting, so the child cannot be stuck on a full pipe while we wait
  // for it.
  for (ssize_t n; (n = ::read(child->stdout_fd(), buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  auto exit = child->wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  char real[4096];
  // shell() passes no PWD, so the shell reports the directory with symbolic links resolved, and
  // the expected path must be resolved too.
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(out, std::string(real) + "\n");
}

TEST(ProcessChild, GoingOutOfScopeKillsAndReapsTheChild) {
  pid_t pid = -1;
  {
    auto child = spawn(shell("exec sleep 30"));
    ASSERT_TRUE(child) << child.error().message();
    pid = child->pid();
    // Both objects leave scope here, but only the moved-to one may still own the process.
    Child moved = std::move(*child);
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped: no longer our child, and gone.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ProcessChild, WaitUntilReturnsNothingWhileTheChildRunsThenKillReaps) {
  auto child = spawn(shell("exec sleep 30"));
  ASSERT_TRUE(child) << child.error().message();
  auto early = child->wait_until(std::chrono::steady_clock::now() + 50ms);
  ASSERT_TRUE(early);
  // The outer result says that waiting worked; the empty inner one says that the child had not
  // ended by the deadline.
  EXPECT_FALSE(*early);
  auto killed = child->kill_and_reap();
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->signal, SIGKILL);
  auto quick = spawn(shell("exit 7"));
  ASSERT_TRUE(quick);
  auto done = quick->wait_until(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(done);
  ASSERT_TRUE(*done);
  EXPECT_EQ((*done)->status, 7);
}

TEST(ProcessSignalAbbreviation, NamesTheSignalsTheCLibraryNamesAndNoOther) {
  EXPECT_STREQ(signal_abbreviation(SIGKILL), "KILL");
  EXPECT_STREQ(signal_abbreviation(SIGTERM), "TERM");
  // SIGRTMIN is a valid signal without an abbreviation; the other three are not signals at all.
  for (int unnamed : {0, -1, SIGRTMIN, 1000}) EXPECT_EQ(signal_abbreviation(unnamed), nullptr) << unnamed;
}

TEST(ProcessPathDirectories, SplitsAtColonsAndLeavesEmptyEntriesOut) {
  struct Case {
    std::string path;
    std::vector<std::string> dirs;
  };
  const Case cases[] = {
      {"", {}},
      {":", {}},
      {"/bin", {"/bin"}},
      {"/a:/b", {"/a", "/b"}},
      {":/a::/b:", {"/a", "/b"}},  // leading, doubled and trailing colons name no directory
      {".:/x y", {".", "/x y"}},     // "." is the working directory only when written
  };
  for (const auto& c : cases) EXPECT_EQ(path_directories(c.path), c.dirs) << c.path;
}

TEST(ProcessFindProgram, SearchesPathEntriesInOrder) {
  fs::TempDir dir;
  std::string tool = dir / "tool";
  ASSERT_EQ(::close(::open(tool.c_str(), O_CREAT | O_WRONLY, 0755)), 0);
  std::string plain = dir / "plain";
  ASSERT_EQ(::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0644)), 0);

  // A directory that does not exist and an empty entry are both passed over.
  EXPECT_EQ(find_program("sh", "/no/such/dir::/bin").value(), "/bin/sh");
  EXPECT_EQ(find_program("tool", "/bin:" + dir.path()).value(), tool);
  // A name with a slash comes back unchanged, without a PATH search or a check that the file
  // exists.
  EXPECT_EQ(find_program("./relative/x", "").value(), "./relative/x");
  auto missing = find_program("no-such-program-here", "/bin:/usr/bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().error_number, ENOENT);
  EXPECT_EQ(missing.error().message(), "cannot start no-such-program-here: no such program on PATH");
  auto not_executable = find_program("plain", dir.path());
  ASSERT_FALSE(not_executable);
  // A file that is found but not executable is told apart from one that is absent, which gives
  // ENOENT.
  EXPECT_EQ(not_executable.error().error_number, EACCES);
  EXPECT_FALSE(find_program("", "/bin"));
}

TEST(ProcessWriteInput, ClosedReaderIsARefusalNotADeath) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  auto written = write_input(fds[1], "data");
  ::close(fds[1]);
  // The outer result holds because a closed reader is an ordinary outcome; the inner false reports
  // the refusal.
  ASSERT_TRUE(written);
  EXPECT_FALSE(*written);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // the raised signal was taken back
}

}  // namespace
}  // namespace qm::process
