// Children started to end with their parent (`SpawnOptions::end_with_parent`)
// get everything any other child gets, and are killed when the thread that
// started them ends; other children are not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/fs/temp_dir.h"
#include "platform/process/process.h"
#include "platform/process/test_support.h"

namespace qm::process {
namespace {

using namespace std::chrono_literals;
using test_support::shell;

std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

class BothStarts : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(EndWithParent, BothStarts, ::testing::Bool());

TEST_P(BothStarts, EnvironmentDirectoryStreamsDescriptorsAndSignalsAreTheGivenOnes) {
  fs::TempDir dir;
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  test_support::AlteredSignals altered;
  ASSERT_TRUE(altered.set());

  // The last command replaces the shell and reads its own mask: a shell blocks
  // signals for a moment around each child it starts, so reading the shell's
  // mask from a child could catch that moment.
  SpawnOptions options = shell(
      "env | sort; pwd; pwd >&2; cat; ls /proc/$$/fd; exec grep -E '^Sig(Blk|Ign)' /proc/self/status", GetParam());
  options.working_directory = dir.path();
  options.in = Stream::Null;
  options.err = Stream::Null;
  options.environment.base = {"KEEP=yes", "DROP=no", "PATH=/usr/bin:/bin"};
  options.environment.unset = {"DROP"};
  options.environment.set = {{"ADDED", "a b"}};
  auto ran = run(options, "");

  altered.restore();
  ::close(leaky);
  ASSERT_TRUE(ran) << ran.error().message();
  std::string env_lines, directories, fds, masks;
  std::istringstream in(ran->out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("/")) {
      directories += line + "\n";
    } else if (line.find('=') != std::string::npos) {
      if (!line.starts_with("PWD=") && !line.starts_with("SHLVL=") && !line.starts_with("_=")) env_lines += line + "\n";
    } else if (line.starts_with("Sig")) {
      masks += line + "\n";
    } else {
      fds += line + " ";
    }
  }
  EXPECT_EQ(env_lines, "ADDED=a b\nKEEP=yes\nPATH=/usr/bin:/bin\n");
  // Standard error went to the null device, standard input came from it.
  char real[4096];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(directories, std::string(real) + "\n");
  EXPECT_EQ(ran->err, "");
  // The shell's own three and the directory `ls` lists (its own is not the
  // shell's): nothing of ours leaks, the report pipe of a fork included.
  EXPECT_EQ(fds, "0 1 2 ") << ran->out;
  // Nothing blocked or ignored but the C library's own internal signals.
  EXPECT_NE(masks.find("SigBlk:\t0000000000000000\n"), std::string::npos) << masks;
  const auto at = masks.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stoull(masks.substr(at + 8, 16), nullptr, 16) & ((1ull << 31) - 1), 0ull) << masks;
}

TEST_P(BothStarts, AProgramThatCannotStartFailsHereAndLeavesNoChild) {
  fs::TempDir dir;
  const std::string plain = dir.path() + "/plain";
  ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0644));  // not executable
  struct Row {
    std::string program;
    std::string working_directory;
    int error_number;
  };
  for (const Row& row : {Row{"/nonexistent/program", "", ENOENT}, Row{plain, "", EACCES},
                         Row{"/bin/true", dir.path() + "/missing", ENOENT}}) {
    SpawnOptions options;
    options.program = row.program;
    options.working_directory = row.working_directory;
    options.end_with_parent = GetParam();
    auto child = spawn(options);
    ASSERT_FALSE(child) << row.program;
    EXPECT_EQ(child.error().operation, "start");
    EXPECT_EQ(child.error().error_number, row.error_number) << row.program << ": " << child.error().message();
  }
  // Every child was reaped: none is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The signal is the starting thread's: a child started on a thread that
// then ends is killed, with the option only.
TEST(EndWithParent, TheChildIsKilledWhenTheThreadThatStartedItEndsAndOnlyThen) {
  for (bool end_with_parent : {false, true}) {
    Result<Child> child = std::unexpected(ProcessError{});
    std::thread([&] { child = spawn(shell("read line; echo \"still here: $line\"", end_with_parent)); }).join();
    ASSERT_TRUE(child) << child.error().message();
    if (end_with_parent) {
      auto exit = child->wait_until(std::chrono::steady_clock::now() + 60s);
      ASSERT_TRUE(exit && *exit) << "the child outlived the thread that started it";
      EXPECT_EQ((*exit)->signal, SIGKILL);
    } else {
      ASSERT_TRUE(write_input(child->stdin_fd(), "yes\n"));
      EXPECT_EQ(read_all(child->stdout_fd()), "still here: yes\n");
      auto exit = child->wait();
      ASSERT_TRUE(exit);
      EXPECT_EQ(exit->status, 0);
    }
  }
}

// `run` starts its child on the calling thread: the writer thread that feeds
// it ends first, and the child lives on to give its own exit status.
TEST(EndWithParent, RunKeepsTheChildPastItsWriterThread) {
  auto ran = run(shell("cat >/dev/null; sleep 0.3; echo done; exit 7", true), std::string(100000, 'x'));
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(ran->exit.signal, 0);
  EXPECT_EQ(ran->exit.status, 7);
  EXPECT_EQ(ran->out, "done\n");
}

}  // namespace
}  // namespace qm::process
