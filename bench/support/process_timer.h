// Bench support: runs a child process to its end and times it, from just
// before it is started to just after it has been waited for. A child that
// cannot be started stops the bench (status 2), as does, for the `run_once`
// forms, one that does not exit 0: a figure of a failed run means nothing.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qm::bench {

// Where the child's standard streams go and where it runs; an empty path
// leaves that as the bench's own. Output files are created or truncated.
struct ChildSetup {
  std::string in;
  std::string out = "/dev/null";
  std::string err;
  std::string cwd;
};

struct TimedRun {
  double seconds = 0;
  int status = 0;     // as waitpid gives it
  long peak_kib = 0;  // the child's peak resident memory
  double user_seconds = 0;  // the CPU time the child spent outside the system
};

// Runs `args` (args[0]: a path, or a name looked up on PATH) with the bench's
// environment.
inline TimedRun spawn_and_time(const std::vector<std::string>& args, const ChildSetup& setup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!setup.in.empty()) posix_spawn_file_actions_addopen(&actions, 0, setup.in.c_str(), O_RDONLY, 0);
  if (!setup.out.empty())
    posix_spawn_file_actions_addopen(&actions, 1, setup.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!setup.err.empty())
    posix_spawn_file_actions_addopen(&actions, 2, setup.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!setup.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(2);
  }
  TimedRun run;
  struct rusage usage {};
  wait4(pid, &run.status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.user_seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// The seconds of a run that must exit 0.
inline double seconds_of_success(const std::vector<std::string>& args, const ChildSetup& setup) {
  const TimedRun run = spawn_and_time(args, setup);
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::fprintf(stderr, "%s exited with status %d\n", args[0].c_str(), run.status);
    std::exit(2);
  }
  return run.seconds;
}

// The forms the benches call: input from a file, output thrown away.
inline double run_once(const std::vector<std::string>& args, const char* stdin_path) {
  return seconds_of_success(args, {.in = stdin_path});
}

// Input from a file, output to a file, run in `cwd`.
inline double run_once(const std::vector<std::string>& args, const std::filesystem::path& in,
                       const std::filesystem::path& out, const std::filesystem::path& cwd) {
  return seconds_of_success(args, {.in = in.string(), .out = out.string(), .cwd = cwd.string()});
}

// `program` with the null-terminated `args` after it, output thrown away.
inline double run_once(const char* program, const char* const* args) {
  std::vector<std::string> argv = {program};
  for (const char* const* a = args; *a != nullptr; ++a) argv.emplace_back(*a);
  return seconds_of_success(argv, {});
}

}  // namespace qm::bench
