// Child processes for end-to-end tests: posix_spawn with three pipes, standard
// input written while both outputs are read (poll), the environment changed
// as asked, and a working directory set in the child.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace qm::e2e {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> child_environment(const Invocation& inv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    std::string_view name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& u : inv.env_unset) dropped = dropped || name == u;
    for (const auto& [k, v] : inv.env_set) dropped = dropped || name == k;
    if (!dropped) env.emplace_back(entry);
  }
  for (const auto& [k, v] : inv.env_set) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Outcome run_program(const std::string& program, const Invocation& inv) {
  // A child that exits without reading its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  Outcome outcome;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) {
    outcome.failure = std::string("cannot create a pipe: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!inv.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, inv.cwd.c_str());

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), inv.args.begin(), inv.args.end());
  std::vector<std::string> env_text = child_environment(inv);
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);

  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (spawned != 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    outcome.failure = "cannot start " + program + ": " + std::strerror(spawned);
    return outcome;
  }

  // Writing standard input must not block the reading of the outputs.
  fcntl(in.write, F_SETFL, fcntl(in.write, F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  if (inv.stdin_text.empty()) close_fd(in.write);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inv.timeout_seconds);
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    int n = 0;
    int slot_in = -1, slot_out = -1, slot_err = -1;
    if (in.write >= 0) fds[slot_in = n++] = {in.write, POLLOUT, 0};
    if (out.read >= 0) fds[slot_out = n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[slot_err = n++] = {err.read, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (slot_in >= 0 && fds[slot_in].revents) {
      ssize_t w = ::write(in.write, inv.stdin_text.data() + written, inv.stdin_text.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = inv.stdin_text.size();  // the child closed it
      if (written == inv.stdin_text.size()) close_fd(in.write);
    }
    for (auto [slot, fd, text] : {std::tuple{slot_out, &out.read, &outcome.out}, std::tuple{slot_err, &err.read, &outcome.err}}) {
      if (slot < 0 || !fds[slot].revents) continue;
      ssize_t r = ::read(*fd, buffer, sizeof buffer);
      if (r > 0) text->append(buffer, static_cast<std::size_t>(r));
      else if (r == 0 || (errno != EAGAIN && errno != EINTR)) close_fd(*fd);
    }
  }
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

std::string quillmere_binary() { return QM_BINARY_DIR "/cli/main/quillmere"; }

void E2eTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmere-e2e-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  dir_ = pattern;
}

void E2eTest::TearDown() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::filesystem::path E2eTest::write_file(const std::string& name, const std::string& text) const {
  std::filesystem::path path = dir_ / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string E2eTest::read_file(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome E2eTest::run(Invocation invocation) const {
  if (invocation.cwd.empty()) invocation.cwd = dir_;
  return run_program(program_, invocation);
}

Outcome E2eTest::run(std::vector<std::string> args, std::string stdin_text) const {
  return run(Invocation{std::move(args), std::move(stdin_text)});
}

void E2eTest::expect_cases(const std::vector<Case>& cases) const {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    Outcome o = run(Invocation{c.args, c.stdin_text, c.env_set, c.env_unset});
    EXPECT_EQ(o.failure, "") << "quillmere" << shown;
    EXPECT_FALSE(o.timed_out) << "quillmere" << shown;
    EXPECT_EQ(o.out, c.out) << "standard output of quillmere" << shown;
    EXPECT_EQ(o.err, c.err) << "standard error of quillmere" << shown;
    EXPECT_EQ(o.status, c.status) << "exit status of quillmere" << shown;
  }
}

}  // namespace qm::e2e
