#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/fs/error.h"
#include "platform/fs/metadata.h"
#include "platform/process/sigpipe_blocked.h"

namespace qm::process {

namespace {

ProcessError fault(std::string operation, const std::string& program, int error_number) {
  return ProcessError{std::move(operation), program, fs::system_error_text(error_number), error_number};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

Exit exit_of(int status) {
  Exit exit;
  if (WIFEXITED(status)) exit.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  return exit;
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// A pipe whose both ends are close-on-exec from the start, so no child
// started by another thread meanwhile can inherit it.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

int open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return 0;
}

// A file-actions list and a spawn-attributes object released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool actions_ready = false, attributes_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attributes_ready) posix_spawnattr_destroy(&attributes);
  }
};

// Connects the child's descriptor `target` to our pipe end, the null device
// or leaves it as ours.
int connect_stream(posix_spawn_file_actions_t& actions, Stream stream, int pipe_end, int target) {
  switch (stream) {
    case Stream::Pipe:
      return posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
    case Stream::Null:
      return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                              0);
    case Stream::Inherit:
      return 0;
  }
  return 0;
}

std::chrono::steady_clock::time_point far_future() { return std::chrono::steady_clock::time_point::max(); }

// Milliseconds left before `deadline`, for poll: -1 without one, rounded up
// so a poll never wakes just before its deadline and spins.
int poll_timeout(std::chrono::steady_clock::time_point deadline) {
  if (deadline == far_future()) return -1;
  auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

// The argument vector and environment as the system takes them, built
// before the child starts (a forked child must not allocate).
struct ExecVectors {
  std::vector<std::string> argument_texts;
  std::vector<std::string> environment;
  std::vector<char*> argv, envp;

  explicit ExecVectors(const SpawnOptions& options) {
    argument_texts.reserve(options.args.size() + 1);
    argument_texts.push_back(options.program);
    argument_texts.insert(argument_texts.end(), options.args.begin(), options.args.end());
    for (auto& a : argument_texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    environment = options.environment.entries();
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

// What a child started with a parent-death signal does between fork and
// exec. Only async-signal-safe calls: the program may have other threads.
struct ChildPlan {
  Stream streams[3];
  int pipe_ends[3];
  const char* working_directory;  // null: ours
  const char* program;
  char* const* argv;
  char* const* envp;
  pid_t parent;
  int report;  // close-on-exec; a failure before exec writes its errno here
};

[[noreturn]] void fail_in_child(int report) {
  int error = errno;
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void start_child(ChildPlan plan) {
  // Keep the report pipe clear of the three standard descriptors.
  if (plan.report < 3 && (plan.report = ::fcntl(plan.report, F_DUPFD_CLOEXEC, 3)) < 0) ::_exit(127);
  // Every disposition back to its default: an ignored one (SIGPIPE) would
  // survive the exec. The parent blocked every signal around the fork, so
  // none of its handlers runs here meanwhile.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) (void)::sigaction(signal, &default_action, nullptr);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(plan.report);
  // The parent may have died before the signal was asked for: then nobody
  // would send it.
  if (::getppid() != plan.parent) ::_exit(127);

  // Pipe ends below 3 would be overwritten by the standard streams set
  // before them: move them out of the way first.
  for (int& end : plan.pipe_ends)
    if (end >= 0 && end < 3)
      if ((end = ::fcntl(end, F_DUPFD_CLOEXEC, 3)) < 0) fail_in_child(plan.report);
  for (int target = 0; target < 3; ++target) {
    int source = -1;
    if (plan.streams[target] == Stream::Pipe) {
      source = plan.pipe_ends[target];
    } else if (plan.streams[target] == Stream::Null) {
      source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (source < 0) fail_in_child(plan.report);
      if (source == target) continue;
    } else {
      continue;
    }
    // dup2 clears close-on-exec on the copy; the original closes at exec.
    if (::dup2(source, target) < 0) fail_in_child(plan.report);
    if (plan.streams[target] == Stream::Null) ::close(source);
  }
  // Only the three standard descriptors and the report pipe (closed by the
  // exec) may reach the program.
  const unsigned report = static_cast<unsigned>(plan.report);
  if (report > 3 && ::syscall(SYS_close_range, 3u, report - 1, 0u) != 0 && errno != ENOSYS) fail_in_child(plan.report);
  if (::syscall(SYS_close_range, report + 1, ~0u, 0u) != 0) {
    if (errno != ENOSYS) fail_in_child(plan.report);
    rlimit limit{};
    int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur)
                                                                                   : 65536;
    for (int fd = 3; fd < last; ++fd)
      if (fd != plan.report) ::close(fd);
  }
  if (plan.working_directory != nullptr && ::chdir(plan.working_directory) != 0) fail_in_child(plan.report);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  fail_in_child(plan.report);
}

// Starts the child with fork and exec, asking for SIGKILL when its parent
// dies; posix_spawn has no way to ask for that. The errno of a failure
// before the exec comes back over a close-on-exec pipe, so a program that
// cannot be started fails here as with posix_spawn, its child reaped.
int start_ending_with_parent(const SpawnOptions& options, const int pipe_ends[3], ExecVectors& vectors,
                             pid_t& pid) {
  Pipe report;
  if (int e = open_pipe(report); e != 0) return e;
  ChildPlan plan{{options.in, options.out, options.err},
                 {pipe_ends[0], pipe_ends[1], pipe_ends[2]},
                 options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
                 options.program.c_str(),
                 vectors.argv.data(),
                 vectors.envp.data(),
                 ::getpid(),
                 report.write};
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pid = ::fork();
  if (pid == 0) start_child(plan);
  int fork_error = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return fork_error;
  close_fd(report.write);

  int child_error = 0;
  ssize_t got;
  do got = ::read(report.read, &child_error, sizeof child_error);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;  // the exec closed the pipe: the program runs
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return got == sizeof child_error && child_error != 0 ? child_error : EIO;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::string ProcessError::message() const { return fmt::format("cannot {} {}: {}", operation, program, detail); }

std::vector<std::string> Environment::entries() const {
  auto listed = [](const auto& names, std::string_view name, auto key) {
    for (const auto& n : names)
      if (key(n) == name) return true;
    return false;
  };
  auto plain = [](const std::string& n) -> std::string_view { return n; };
  auto first = [](const std::pair<std::string, std::string>& p) -> std::string_view { return p.first; };
  std::vector<std::string> result;
  result.reserve(base.size() + set.size());
  for (const auto& entry : base) {
    auto name = name_of(entry);
    if (name.size() == entry.size()) continue;  // not NAME=value
    if (listed(unset, name, plain) || listed(set, name, first)) continue;
    result.push_back(entry);
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    // A name set twice: the last value wins.
    bool again = false;
    for (std::size_t j = i + 1; j < set.size(); ++j) again = again || set[j].first == set[i].first;
    if (!again) result.push_back(set[i].first + "=" + set[i].second);
  }
  return result;
}

const char* signal_abbreviation(int signal) { return ::sigabbrev_np(signal); }

std::vector<std::string> path_directories(std::string_view path_variable) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  while (start <= path_variable.size()) {
    auto end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    if (end > start) dirs.emplace_back(path_variable.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

Result<std::string> find_program(const std::string& name, std::string_view path_variable) {
  if (name.empty()) return std::unexpected(ProcessError{"start", name, "the program name is empty", ENOENT});
  if (name.find('/') != std::string::npos) return name;
  int last_error = ENOENT;
  for (const std::string& dir : path_directories(path_variable)) {
    std::string candidate = dir + "/" + name;
    auto info = fs::metadata(candidate);
    if (!info || !info->is_regular) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    last_error = EACCES;  // there, but this process may not run it
  }
  return std::unexpected(ProcessError{"start", name,
                                      last_error == EACCES ? "found on PATH but not executable"
                                                           : "no such program on PATH",
                                      last_error});
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      program_(std::move(other.program_)),
      exited_(std::exchange(other.exited_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    program_ = std::move(other.program_);
    exited_ = std::exchange(other.exited_, std::nullopt);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  if (pid_ > 0 && !exited_) (void)kill_and_reap();
  pid_ = -1;
}

int Child::release_stdin() { return std::exchange(in_, -1); }

void Child::close_stdin() { close_fd(in_); }
void Child::close_stdout() { close_fd(out_); }
void Child::close_stderr() { close_fd(err_); }

Result<Exit> Child::wait() {
  if (exited_) return *exited_;
  if (pid_ <= 0) return std::unexpected(ProcessError{"wait for", program_, "no child was started", ECHILD});
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &status, 0);
    if (got == pid_) break;
    if (got < 0 && errno == EINTR) continue;
    return std::unexpected(fault("wait for", program_, errno));
  }
  exited_ = exit_of(status);
  return *exited_;
}

Result<std::optional<Exit>> Child::try_wait() {
  if (exited_) return exited_;
  if (pid_ <= 0) return std::unexpected(ProcessError{"wait for", program_, "no child was started", ECHILD});
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == 0) return std::optional<Exit>{};
    if (got == pid_) break;
    if (got < 0 && errno == EINTR) continue;
    return std::unexpected(fault("wait for", program_, errno));
  }
  exited_ = exit_of(status);
  return exited_;
}

Result<std::optional<Exit>> Child::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (deadline == far_future()) {
    auto ended = wait();
    if (!ended) return std::unexpected(ended.error());
    return std::optional<Exit>(*ended);
  }
  auto now = try_wait();
  if (!now || *now) return now;
  // A pidfd becomes readable when the child ends: sleep on it rather than
  // polling waitpid. Kernels without one get a short polling loop.
  int pidfd = open_pidfd(pid_);
  for (;;) {
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      int ready = ::poll(&p, 1, poll_timeout(deadline));
      if (ready < 0 && errno != EINTR) {
        int error = errno;
        ::close(pidfd);
        return std::unexpected(fault("wait for", program_, error));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto ended = try_wait();
    if (!ended || *ended || std::chrono::steady_clock::now() >= deadline) {
      if (pidfd >= 0) ::close(pidfd);
      return ended;
    }
  }
}

Result<Exit> Child::kill_and_reap() {
  if (exited_) return *exited_;
  if (pid_ <= 0) return std::unexpected(ProcessError{"kill", program_, "no child was started", ECHILD});
  // The child is still ours (not reaped), so its pid cannot have been reused.
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(fault("kill", program_, errno));
  return wait();
}

Result<Child> spawn(const SpawnOptions& options) {
  Pipe in, out, err;
  for (auto [stream, pipe] : {std::pair{options.in, &in}, {options.out, &out}, {options.err, &err}})
    if (stream == Stream::Pipe)
      if (int e = open_pipe(*pipe); e != 0) return std::unexpected(fault("start", options.program, e));

  auto failed = [&](int e) { return std::unexpected(fault("start", options.program, e)); };
  ExecVectors vectors(options);
  auto started = [&](pid_t pid) {
    Child child;
    child.pid_ = pid;
    child.program_ = options.program;
    child.in_ = std::exchange(in.write, -1);
    child.out_ = std::exchange(out.read, -1);
    child.err_ = std::exchange(err.read, -1);
    return child;
  };
  if (options.end_with_parent) {
    const int pipe_ends[3] = {in.read, out.write, err.write};
    pid_t pid = -1;
    if (int e = start_ending_with_parent(options, pipe_ends, vectors, pid); e != 0) return failed(e);
    return started(pid);
  }

  SpawnSetup setup;
  if (int e = posix_spawn_file_actions_init(&setup.actions); e != 0) return failed(e);
  setup.actions_ready = true;
  if (int e = posix_spawnattr_init(&setup.attributes); e != 0) return failed(e);
  setup.attributes_ready = true;

  auto& actions = setup.actions;
  int e = connect_stream(actions, options.in, in.read, 0);
  if (e == 0) e = connect_stream(actions, options.out, out.write, 1);
  if (e == 0) e = connect_stream(actions, options.err, err.write, 2);
  // Our descriptors are close-on-exec, but one opened by a library without
  // the flag must not leak either: only the three standard ones survive.
  if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (e == 0 && !options.working_directory.empty())
    e = posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  if (e != 0) return failed(e);

  // The child starts with every signal at its default (SIGPIPE above all:
  // we may ignore it, a child must not inherit that) and nothing blocked.
  sigset_t defaults, empty;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&empty);
  e = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (e == 0) e = posix_spawnattr_setsigmask(&setup.attributes, &empty);
  if (e == 0) e = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (e != 0) return failed(e);

  pid_t pid = -1;
  // glibc's posix_spawn reports a failed exec (a missing program, one not
  // executable) as its own result, so no child is left to reap then.
  e = ::posix_spawn(&pid, options.program.c_str(), &actions, &setup.attributes, vectors.argv.data(),
                    vectors.envp.data());
  if (e != 0) return failed(e);
  return started(pid);
}

Result<bool> write_input(int fd, std::string_view bytes, int cancel_fd) {
  SigpipeBlocked blocked;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && cancel_fd >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  std::size_t done = 0;
  while (done < bytes.size()) {
    if (cancel_fd >= 0) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {cancel_fd, POLLIN, 0}};
      int ready = ::poll(p, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(fault("write to", "a child", errno));
      }
      if (p[1].revents != 0) return false;  // cancelled: the child is gone
      if ((p[0].revents & (POLLERR | POLLHUP)) != 0 && (p[0].revents & POLLOUT) == 0) return false;
    }
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EPIPE) return false;
    return std::unexpected(fault("write to", "a child", n < 0 ? errno : EIO));
  }
  return true;
}

namespace {

// Linux keeps at most 15 bytes of a thread's name (16 with the terminating
// zero); a longer one is cut to its first 15 bytes.
void name_this_thread(const std::string& name) {
  std::string shortened = name.substr(0, 15);
  (void)pthread_setname_np(pthread_self(), shortened.c_str());
}

// Reads what is ready on `fd` into `into` (kept up to `limit` bytes, the rest
// dropped). False at the end of the stream; an error is reported.
Result<bool> read_some(int fd, std::string& into, std::size_t limit, const std::string& program) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      std::size_t room = into.size() < limit ? limit - into.size() : 0;
      into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return std::unexpected(fault("read from", program, errno));
  }
}

// Owns the writer thread of `run` and the pipe that tells it to stop; the
// thread is told to stop and joined on every path out.
class Writer {
 public:
  ~Writer() { stop(); }

  // Starts the thread; the error of starting it, if that fails.
  std::optional<ProcessError> start(int fd, std::string_view input, const std::string& thread_name,
                                    const std::string& program) {
    if (int e = open_pipe(cancel_); e != 0) return fault("write to", program, e);
    try {
      thread_ = std::thread([this, fd, input, thread_name] {
        name_this_thread(thread_name);
        auto written = write_input(fd, input, cancel_.read);
        refused_ = written && !*written;
        failed_ = !written;
        ::close(fd);
      });
    } catch (const std::system_error& error) {
      return ProcessError{"write to", program, error.code().message(), error.code().value()};
    }
    return std::nullopt;
  }

  void stop() {
    if (!thread_.joinable()) return;
    close_fd(cancel_.write);
    thread_.join();
  }

  // Whether the child stopped taking its input before the end of it.
  bool refused() const { return refused_ || failed_; }

 private:
  Pipe cancel_;
  std::thread thread_;
  std::atomic<bool> refused_ = false, failed_ = false;
};

}  // namespace

Result<Ran> run(const SpawnOptions& options, std::string_view input, const RunLimits& limits) {
  auto deadline = limits.timeout ? std::chrono::steady_clock::now() + *limits.timeout : far_future();
  auto started = spawn(options);
  if (!started) return std::unexpected(started.error());
  Child& child = *started;

  Writer writer;
  if (child.stdin_fd() >= 0) {
    // The writer thread owns the input pipe from here and closes it.
    int fd = child.release_stdin();
    if (auto error = writer.start(fd, input, limits.writer_thread_name, options.program)) {
      ::close(fd);
      (void)child.wait_until(deadline);
      (void)child.kill_and_reap();
      return std::unexpected(*error);
    }
  }

  Ran ran;
  int pidfd = open_pidfd(child.pid());
  bool child_ended = false;
  int drain_rounds = 0;  // bounds the draining after the child ended
  for (;;) {
    pollfd fds[3];
    std::string* into[3];
    int count = 0;
    if (child.stdout_fd() >= 0) {
      fds[count] = {child.stdout_fd(), POLLIN, 0};
      into[count++] = &ran.out;
    }
    if (child.stderr_fd() >= 0) {
      fds[count] = {child.stderr_fd(), POLLIN, 0};
      into[count++] = &ran.err;
    }
    int pipes = count;
    if (pipes == 0) break;
    // A child that ended may leave a descendant holding its pipes open: once
    // the child is gone only what is already in the pipes is taken.
    if (pidfd >= 0 && !child_ended) fds[count++] = {pidfd, POLLIN, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(count), child_ended ? 0 : poll_timeout(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      if (pidfd >= 0) ::close(pidfd);
      (void)child.kill_and_reap();
      return std::unexpected(fault("read from", options.program, error));
    }
    if (child_ended && ++drain_rounds > 256) break;
    if (ready == 0) {
      if (child_ended) break;  // drained
      if (std::chrono::steady_clock::now() >= deadline) {
        ran.timed_out = true;
        break;
      }
      continue;
    }
    for (int i = 0; i < pipes; ++i) {
      if (fds[i].revents == 0) continue;
      auto more = read_some(fds[i].fd, *into[i], limits.output_limit, options.program);
      if (!more) {
        if (pidfd >= 0) ::close(pidfd);
        (void)child.kill_and_reap();
        return std::unexpected(more.error());
      }
      if (!*more) {
        if (fds[i].fd == child.stdout_fd()) child.close_stdout();
        else child.close_stderr();
      }
    }
    if (count > pipes && fds[pipes].revents != 0) child_ended = true;
  }
  if (pidfd >= 0) ::close(pidfd);

  Result<Exit> ended = Exit{};
  if (!ran.timed_out) {
    auto waited = child.wait_until(deadline);
    if (!waited) {
      (void)child.kill_and_reap();
      return std::unexpected(waited.error());
    }
    if (*waited) ended = **waited;
    else ran.timed_out = true;
  }
  if (ran.timed_out) ended = child.kill_and_reap();
  writer.stop();
  if (!ended) return std::unexpected(ended.error());
  ran.exit = *ended;
  ran.input_refused = writer.refused();
  return ran;
}

}  // namespace qm::process
