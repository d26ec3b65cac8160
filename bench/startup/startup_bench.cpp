// Start-up time: runs `quillmere --version` and the hello-world alternately
// (so both see the same machine state), output to /dev/null, and prints the
// median and mean wall time of each and their ratio (goal: at most 1.3).
// Usage: qm_startup_bench [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

extern char** environ;

namespace {

double run_once(const char* program, const char* arg) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(arg), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, program, &actions, nullptr, arg ? argv : (argv[1] = nullptr, argv), environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s exited with status %d\n", program, status);
    std::exit(2);
  }
  return seconds;
}

void report(const char* name, std::vector<double>& times, double& median) {
  std::sort(times.begin(), times.end());
  median = times[times.size() / 2];
  double mean = std::accumulate(times.begin(), times.end(), 0.0) / times.size();
  std::printf("%-22s median %7.1f us  mean %7.1f us\n", name, median * 1e6, mean * 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
  for (int i = 0; i < 50; ++i) {  // warm the page cache
    run_once(QM_PROGRAM, "--version");
    run_once(QM_HELLO, nullptr);
  }
  std::vector<double> ours, hello;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(run_once(QM_PROGRAM, "--version"));
    hello.push_back(run_once(QM_HELLO, nullptr));
  }
  double ours_median = 0, hello_median = 0;
  report("quillmere --version", ours, ours_median);
  report("C++ hello-world", hello, hello_median);
  std::printf("ratio (median): %.2f (goal: at most 1.30)\n", ours_median / hello_median);
  return 0;
}
